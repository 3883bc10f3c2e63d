# Builds the Blender scene of a Mobris export.
#
# Run by the editor as:
#   blender -b --factory-startup --python-exit-code 1 --python build_blend.py -- \
#       cena.glb estudio.json cena.blend
#
# The GLB holds the exported objects (node, mesh and material names are kept);
# estudio.json describes the studio the viewport shows: camera, three lights,
# ambient light, HDR environment, backdrop and floor, in the editor's frame
# (metres, Y up). Blender is Z up: an editor point (x, y, z) is (x, -z, y) here.
# Any error raised here ends Blender with exit code 1; its traceback goes to
# standard error, which the editor shows as the reason (Blender itself prints
# tracebacks on standard output).

import json
import math
import os
import sys
import traceback

import bpy
import mathutils


def arguments():
    argv = sys.argv
    if "--" not in argv:
        raise SystemExit("uso: build_blend.py -- cena.glb estudio.json cena.blend")
    rest = argv[argv.index("--") + 1:]
    if len(rest) < 3:
        raise SystemExit("uso: build_blend.py -- cena.glb estudio.json cena.blend")
    return rest[0], rest[1], rest[2]


def restore_numpy_aliases():
    # Older glTF importers still use the aliases that newer numpy removed.
    try:
        import numpy
    except ImportError:
        return
    for name, value in (("bool", bool), ("int", int), ("float", float), ("object", object)):
        if name not in numpy.__dict__:
            setattr(numpy, name, value)


def number(value, default):
    try:
        v = float(value)
    except (TypeError, ValueError):
        return default
    return v if math.isfinite(v) else default


def vec3(value, default=(0.0, 0.0, 0.0)):
    if not isinstance(value, (list, tuple)) or len(value) != 3:
        value = default
    x, y, z = (number(c, d) for c, d in zip(value, default))
    return mathutils.Vector((x, -z, y))


def srgb_channel(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def colour(text, default="#ffffff"):
    if not isinstance(text, str) or len(text) != 7 or not text.startswith("#"):
        text = default
    try:
        rgb = [int(text[i:i + 2], 16) / 255.0 for i in (1, 3, 5)]
    except ValueError:
        rgb = [1.0, 1.0, 1.0]
    return tuple(srgb_channel(c) for c in rgb)


def aim(obj, target):
    direction = target - obj.location
    if direction.length < 1e-9:
        return
    obj.rotation_euler = direction.to_track_quat("-Z", "Y").to_euler()


def clear_scene():
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj, do_unlink=True)
    for block in (bpy.data.meshes, bpy.data.cameras, bpy.data.lights, bpy.data.materials):
        for item in list(block):
            if item.users == 0:
                block.remove(item)


def import_glb(path):
    restore_numpy_aliases()
    bpy.ops.import_scene.gltf(filepath=path)


def add_camera(scene, studio):
    cam = studio.get("camera") or {}
    data = bpy.data.cameras.new("Câmera")
    data.sensor_fit = "VERTICAL"
    data.angle_y = math.radians(min(max(number(cam.get("fov"), 45.0), 1.0), 170.0))
    data.clip_start = 0.01
    data.clip_end = 1000.0
    obj = bpy.data.objects.new("Câmera", data)
    scene.collection.objects.link(obj)
    obj.location = vec3(cam.get("position"), (2.0, 1.5, 2.5))
    aim(obj, vec3(cam.get("target")))
    scene.camera = obj
    aspect = number(cam.get("aspect"), 16.0 / 9.0)
    if aspect <= 0:
        aspect = 16.0 / 9.0
    scene.render.resolution_y = 1080
    scene.render.resolution_x = max(1, min(16384, round(1080 * aspect)))
    scene.render.resolution_percentage = 100


def add_lights(scene, studio):
    lights = studio.get("lights")
    if not isinstance(lights, list):
        lights = []
    for index, light in enumerate(lights):
        if not isinstance(light, dict):
            continue
        name = light.get("name") if isinstance(light.get("name"), str) else "Luz %d" % (index + 1)
        data = bpy.data.lights.new(name, type="SUN")
        # The viewport's directional lights shine from their position toward the origin.
        data.energy = number(light.get("intensity"), 1.0)
        data.color = colour(light.get("color"))
        shadow = bool(light.get("shadow", False))
        data.use_shadow = shadow  # Eevee
        if hasattr(data, "cycles") and hasattr(data.cycles, "cast_shadow"):
            data.cycles.cast_shadow = shadow  # Cycles keeps its own flag
        data.angle = math.radians(2.0)  # slightly soft shadows
        obj = bpy.data.objects.new(name, data)
        scene.collection.objects.link(obj)
        obj.location = vec3(light.get("position"), (1.0, 2.0, 1.0))
        aim(obj, mathutils.Vector((0.0, 0.0, 0.0)))


def add_world(scene, studio):
    env = studio.get("env") if isinstance(studio.get("env"), dict) else {}
    ambient = number(studio.get("ambient"), 0.25)
    intensity = number(env.get("intensity"), 0.6)
    backdrop = studio.get("backdrop")
    if not isinstance(backdrop, list) or len(backdrop) != 3:
        backdrop = ["#4b4d57", "#34363e", "#202127"]

    world = bpy.data.worlds.new("Estúdio")
    scene.world = world
    world.use_nodes = True
    nodes = world.node_tree.nodes
    links = world.node_tree.links
    nodes.clear()
    out = nodes.new("ShaderNodeOutputWorld")

    # Lighting: the HDR environment plus a constant ambient term.
    ambient_bg = nodes.new("ShaderNodeBackground")
    ambient_bg.inputs["Color"].default_value = (1.0, 1.0, 1.0, 1.0)
    ambient_bg.inputs["Strength"].default_value = ambient
    lighting = ambient_bg
    hdri_path = studio.get("hdriPath")
    if isinstance(hdri_path, str) and os.path.isfile(hdri_path):
        env_tex = nodes.new("ShaderNodeTexEnvironment")
        image = bpy.data.images.load(hdri_path, check_existing=True)
        # Packed into the .blend, so that the file renders the same lighting
        # wherever it is moved.
        image.pack()
        env_tex.image = image
        env_bg = nodes.new("ShaderNodeBackground")
        env_bg.inputs["Strength"].default_value = intensity
        links.new(env_tex.outputs["Color"], env_bg.inputs["Color"])
        add = nodes.new("ShaderNodeAddShader")
        links.new(env_bg.outputs["Background"], add.inputs[0])
        links.new(ambient_bg.outputs["Background"], add.inputs[1])
        lighting = add
    else:
        print("build_blend: HDR não encontrado, só luz ambiente: %r" % (hdri_path,), file=sys.stderr)

    # What the camera sees: the backdrop's radial gradient (the environment is
    # never shown as background).
    coords = nodes.new("ShaderNodeTexCoord")
    centre = nodes.new("ShaderNodeVectorMath")
    centre.operation = "SUBTRACT"
    centre.inputs[1].default_value = (0.5, 1.0 - 107.0 / 256.0, 0.0)
    links.new(coords.outputs["Window"], centre.inputs[0])
    flat = nodes.new("ShaderNodeVectorMath")
    flat.operation = "MULTIPLY"
    flat.inputs[1].default_value = (1.0, 1.0, 0.0)
    links.new(centre.outputs["Vector"], flat.inputs[0])
    length = nodes.new("ShaderNodeVectorMath")
    length.operation = "LENGTH"
    links.new(flat.outputs["Vector"], length.inputs[0])
    scale = nodes.new("ShaderNodeMath")
    scale.operation = "DIVIDE"
    scale.inputs[1].default_value = 196.0 / 256.0
    links.new(length.outputs["Value"], scale.inputs[0])
    ramp = nodes.new("ShaderNodeValToRGB")
    stops = ramp.color_ramp.elements
    stops[0].position = 0.0
    stops[0].color = colour(backdrop[0]) + (1.0,)
    stops[1].position = 1.0
    stops[1].color = colour(backdrop[2]) + (1.0,)
    middle = stops.new(0.45)
    middle.color = colour(backdrop[1]) + (1.0,)
    links.new(scale.outputs["Value"], ramp.inputs["Fac"])
    backdrop_bg = nodes.new("ShaderNodeBackground")
    links.new(ramp.outputs["Color"], backdrop_bg.inputs["Color"])

    path = nodes.new("ShaderNodeLightPath")
    mix = nodes.new("ShaderNodeMixShader")
    links.new(path.outputs["Is Camera Ray"], mix.inputs["Fac"])
    links.new(lighting.outputs[0], mix.inputs[1])
    links.new(backdrop_bg.outputs["Background"], mix.inputs[2])
    links.new(mix.outputs["Shader"], out.inputs["Surface"])

    world["mobris_ambient"] = ambient
    world["mobris_env_intensity"] = intensity
    world["mobris_backdrop"] = [str(c) for c in backdrop]


def add_floor(scene, studio):
    floor = studio.get("floor") if isinstance(studio.get("floor"), dict) else {}
    y = number(floor.get("y"), 0.0)
    size = number(floor.get("size"), 0.3)
    if size <= 0:
        size = 0.3
    half = 8.0 * size  # as far as the viewport's shadow catcher reaches
    mesh = bpy.data.meshes.new("Chão")
    mesh.from_pydata([(-half, -half, 0.0), (half, -half, 0.0), (half, half, 0.0), (-half, half, 0.0)],
                     [], [(0, 1, 2, 3)])
    mesh.update()
    mat = bpy.data.materials.new("Chão")
    mat.diffuse_color = colour("#34363e") + (1.0,)
    mesh.materials.append(mat)
    obj = bpy.data.objects.new("Chão", mesh)
    scene.collection.objects.link(obj)
    obj.location = (0.0, 0.0, y - 0.0004)
    obj.is_shadow_catcher = True


def main():
    glb_path, studio_path, out_path = arguments()
    with open(studio_path, encoding="utf-8") as f:
        studio = json.load(f)
    if not isinstance(studio, dict):
        raise ValueError("estudio.json: esperado um objeto")

    clear_scene()
    import_glb(glb_path)
    scene = bpy.context.scene
    name = studio.get("name")
    if isinstance(name, str) and name:
        scene.name = name
    add_camera(scene, studio)
    add_lights(scene, studio)
    add_world(scene, studio)
    add_floor(scene, studio)

    scene.render.engine = "CYCLES"
    scene.render.film_transparent = False
    scene.view_settings.view_transform = "Filmic"
    bpy.ops.wm.save_as_mainfile(filepath=out_path, check_existing=False)


try:
    main()
except SystemExit:
    raise  # its message already goes to standard error
except BaseException:
    traceback.print_exc(file=sys.stderr)
    sys.stderr.flush()
    raise
