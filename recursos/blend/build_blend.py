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
# Renders are meant to look as the viewport does: the same light (the ambient
# light as an irradiance, the environment, the three suns), the same backdrop
# and floor shadows in Cycles and in Eevee, and the viewport's exposure and
# ACES tone mapping, done by compositing nodes under the plain sRGB view
# (Blender's own view transforms have no ACES). The interactive viewport of a
# Blender without a compositing preview shows the scene without that curve.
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

# The viewport's output: exposure 1/0.6, then the ACES filmic fit (sRGB to the
# fit's working space, the RRT + ODT curve, back to sRGB), clamped, then the
# sRGB transfer. Matrices by rows.
EXPOSURE = 1.0 / 0.6
ACES_IN = ((0.59719, 0.35458, 0.04823),
           (0.07600, 0.90834, 0.01566),
           (0.02840, 0.13383, 0.83777))
ACES_OUT = ((1.60475, -0.53108, -0.07367),
            (-0.10208, 1.10813, -0.00605),
            (-0.00327, -0.07276, 1.07602))
# v (v + A) - B over v (C v + D) + E
FIT_A, FIT_B, FIT_C, FIT_D, FIT_E = 0.0245786, 0.000090537, 0.983729, 0.4329510, 0.238081

# The viewport's backdrop picture: a 256-pixel square (y down), stretched over
# the view, with a radial gradient centred at (128, 107) of radius 196.
BACKDROP_CENTRE = (0.5, 1.0 - 107.0 / 256.0)
BACKDROP_RADIUS = 196.0 / 256.0
BACKDROP_MIDDLE_AT = 0.45
# The viewport's shadow catcher darkens what lies behind it by at most this much.
CATCHER_OPACITY = 0.3
WORLD_LIGHT_SLACK = 0.02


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


def srgb_encode(c):
    c = max(c, 0.0)
    return c * 12.92 if c <= 0.0031308 else 1.055 * c ** (1.0 / 2.4) - 0.055


def display_colour(text, default="#ffffff"):
    """The sRGB-encoded channels (0 to 1) of a colour text."""
    if not isinstance(text, str) or len(text) != 7 or not text.startswith("#"):
        text = default
    try:
        return tuple(int(text[i:i + 2], 16) / 255.0 for i in (1, 3, 5))
    except ValueError:
        return (1.0, 1.0, 1.0)


def colour(text, default="#ffffff"):
    return tuple(srgb_channel(c) for c in display_colour(text, default))


def luminance(rgb):
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]


def mat_mul(m, v):
    return tuple(sum(m[i][j] * v[j] for j in range(3)) for i in range(3))


def tone_map(rgb):
    """What the viewport shows (linear display light, 0 to 1) for a scene colour."""
    v = mat_mul(ACES_IN, [c * EXPOSURE for c in rgb])
    v = [(x * (x + FIT_A) - FIT_B) / (x * (FIT_C * x + FIT_D) + FIT_E) for x in v]
    return tuple(min(max(c, 0.0), 1.0) for c in mat_mul(ACES_OUT, v))


def untone_map(display):
    """The scene colour that the tone mapping turns into the given linear display colour."""
    inverse_out = mathutils.Matrix(ACES_OUT).inverted()
    inverse_in = mathutils.Matrix(ACES_IN).inverted()
    # The curve tops out just below 1 / FIT_C; stay short of it.
    z = inverse_out @ mathutils.Vector([min(max(c, 0.0), 0.995) for c in display])
    v = []
    for y in z:
        a = 1.0 - y * FIT_C
        b = FIT_A - y * FIT_D
        c = -(FIT_B + y * FIT_E)
        v.append((-b + math.sqrt(max(b * b - 4.0 * a * c, 0.0))) / (2.0 * a))
    return tuple(max(c / EXPOSURE, 0.0) for c in inverse_in @ mathutils.Vector(v))


def light_factor_for(shown_factor, rgb):
    """The factor on a scene colour that scales what the viewport shows of it
    (sRGB-encoded luminance) by the given factor."""
    def shown(k):
        return srgb_encode(luminance(tone_map([c * k for c in rgb])))
    goal = shown_factor * shown(1.0)
    low, high = 0.0, 1.0
    for _ in range(40):
        middle = 0.5 * (low + high)
        if shown(middle) < goal:
            low = middle
        else:
            high = middle
    return 0.5 * (low + high)


def set_if_present(owner, name, value):
    """Sets a setting that only some Blender versions have."""
    if hasattr(owner, name):
        setattr(owner, name, value)


def add_group_socket(group, side, kind, name):
    if hasattr(group, "interface"):  # Blender 4
        group.interface.new_socket(name=name, in_out=side, socket_type=kind)
    else:
        (group.inputs if side == "INPUT" else group.outputs).new(kind, name)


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


def studio_lights(studio):
    """The studio's lights as (name, editor position, intensity, linear colour, shadow)."""
    lights = studio.get("lights")
    if not isinstance(lights, list):
        lights = []
    out = []
    for index, light in enumerate(lights):
        if not isinstance(light, dict):
            continue
        name = light.get("name") if isinstance(light.get("name"), str) else "Luz %d" % (index + 1)
        position = light.get("position")
        if not isinstance(position, list) or len(position) != 3:
            position = (1.0, 2.0, 1.0)
        position = tuple(number(c, d) for c, d in zip(position, (1.0, 2.0, 1.0)))
        out.append((name, position, number(light.get("intensity"), 1.0), colour(light.get("color")),
                    bool(light.get("shadow", False))))
    return out


def studio_size(studio):
    floor = studio.get("floor") if isinstance(studio.get("floor"), dict) else {}
    size = number(floor.get("size"), 0.3)
    return size if size > 0 else 0.3


def add_lights(scene, studio):
    cam = studio.get("camera") or {}
    s = studio_size(studio)
    # Eevee splits its sun shadows over the view up to this distance: as far as
    # the floor reaches from the camera, not Blender's 200 m.
    reach = (vec3(cam.get("position"), (2.0, 1.5, 2.5)) - vec3(cam.get("target"))).length + 8.0 * s
    for name, position, intensity, rgb, shadow in studio_lights(studio):
        data = bpy.data.lights.new(name, type="SUN")
        # The viewport's directional lights shine from their position toward the
        # origin; a sun's strength is the irradiance it gives, as theirs.
        data.energy = intensity
        data.color = rgb
        data.use_shadow = shadow  # Eevee
        if hasattr(data, "cycles") and hasattr(data.cycles, "cast_shadow"):
            data.cycles.cast_shadow = shadow  # Cycles keeps its own flag
        data.angle = math.radians(2.0)  # slightly soft shadows
        set_if_present(data, "shadow_cascade_max_distance", max(reach, 1.0))
        set_if_present(data, "shadow_cascade_count", 4)
        obj = bpy.data.objects.new(name, data)
        scene.collection.objects.link(obj)
        obj.location = vec3(position, (1.0, 2.0, 1.0))
        aim(obj, mathutils.Vector((0.0, 0.0, 0.0)))
    set_if_present(scene.eevee, "shadow_cascade_size", "4096")
    set_if_present(scene.eevee, "use_soft_shadows", True)


def backdrop_colours(studio):
    backdrop = studio.get("backdrop")
    if not isinstance(backdrop, list) or len(backdrop) != 3:
        backdrop = ["#4b4d57", "#34363e", "#202127"]
    return backdrop


def add_backdrop_group(studio):
    """A shader group giving the viewport's backdrop colour at each point of the
    view (window coordinates), so that the tone mapping turns it back into the
    very colours the viewport draws untouched."""
    backdrop = backdrop_colours(studio)
    stops = [display_colour(c) for c in backdrop]
    group = bpy.data.node_groups.new("Fundo do estúdio", "ShaderNodeTree")
    add_group_socket(group, "OUTPUT", "NodeSocketColor", "Color")
    nodes = group.nodes
    links = group.links
    out = nodes.new("NodeGroupOutput")
    coords = nodes.new("ShaderNodeTexCoord")
    centre = nodes.new("ShaderNodeVectorMath")
    centre.operation = "SUBTRACT"
    centre.inputs[1].default_value = BACKDROP_CENTRE + (0.0,)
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
    scale.inputs[1].default_value = BACKDROP_RADIUS
    links.new(length.outputs["Value"], scale.inputs[0])
    ramp = nodes.new("ShaderNodeValToRGB")

    # The viewport blends the stops in sRGB and shows the result as it is;
    # Blender blends in linear light and tone-maps it. Sample the viewport's
    # gradient densely and store what the tone mapping turns into it.
    def viewport_gradient(t):
        m = BACKDROP_MIDDLE_AT
        a, b, k = (stops[0], stops[1], t / m) if t < m else (stops[1], stops[2], (t - m) / (1.0 - m))
        return tuple(x + (y - x) * k for x, y in zip(a, b))

    positions = [BACKDROP_MIDDLE_AT * i / 6.0 for i in range(7)]
    positions += [BACKDROP_MIDDLE_AT + (1.0 - BACKDROP_MIDDLE_AT) * i / 6.0 for i in range(1, 7)]
    elements = ramp.color_ramp.elements
    while len(elements) < len(positions):
        elements.new(1.0)
    for element, t in zip(elements, positions):
        element.position = t
        shown = viewport_gradient(t)
        element.color = untone_map([srgb_channel(c) for c in shown]) + (1.0,)
    links.new(scale.outputs["Value"], ramp.inputs["Fac"])
    links.new(ramp.outputs["Color"], out.inputs["Color"])
    return group


def environment_up_light(image):
    """Cosine-weighted mean radiance of an equirectangular image over its upper
    half: what a white matte floor sends back from it. None without numpy."""
    try:
        import numpy
    except ImportError:
        return None
    width, height = image.size
    if width <= 0 or height <= 0:
        return None
    pixels = numpy.empty(width * height * 4, dtype=numpy.float32)
    image.pixels.foreach_get(pixels)
    rows = pixels.reshape(height, width, 4)[:, :, :3].mean(axis=1)  # bottom row first
    elevation = ((numpy.arange(height) + 0.5) / height - 0.5) * math.pi
    weight = numpy.where(elevation > 0, numpy.sin(elevation) * numpy.cos(elevation), 0.0) * 2.0 * math.pi / height
    return tuple(float(c) for c in (rows * weight[:, None]).sum(axis=0))


def add_world(scene, studio, backdrop_group):
    env = studio.get("env") if isinstance(studio.get("env"), dict) else {}
    ambient = number(studio.get("ambient"), 0.25)
    intensity = number(env.get("intensity"), 0.6)

    world = bpy.data.worlds.new("Estúdio")
    scene.world = world
    world.use_nodes = True
    nodes = world.node_tree.nodes
    links = world.node_tree.links
    nodes.clear()
    out = nodes.new("ShaderNodeOutputWorld")

    # Lighting: the HDR environment plus a constant ambient term. The viewport
    # lights a matte surface with ambient / pi (the ambient light is an
    # irradiance); a world of that radiance gives the same.
    ambient_bg = nodes.new("ShaderNodeBackground")
    ambient_bg.inputs["Color"].default_value = (1.0, 1.0, 1.0, 1.0)
    ambient_bg.inputs["Strength"].default_value = ambient / math.pi
    lighting = ambient_bg
    up_light = (ambient / math.pi,) * 3  # on a white floor, for Eevee's shadow catcher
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
        env_up = environment_up_light(image)
        if env_up is not None:
            up_light = tuple(a + intensity * e for a, e in zip(up_light, env_up))
    else:
        print("build_blend: HDR não encontrado, só luz ambiente: %r" % (hdri_path,), file=sys.stderr)

    # What the camera sees: the backdrop (the environment is never shown as
    # background).
    backdrop = nodes.new("ShaderNodeGroup")
    backdrop.node_tree = backdrop_group
    backdrop_bg = nodes.new("ShaderNodeBackground")
    links.new(backdrop.outputs["Color"], backdrop_bg.inputs["Color"])

    path = nodes.new("ShaderNodeLightPath")
    mix = nodes.new("ShaderNodeMixShader")
    links.new(path.outputs["Is Camera Ray"], mix.inputs["Fac"])
    links.new(lighting.outputs[0], mix.inputs[1])
    links.new(backdrop_bg.outputs["Background"], mix.inputs[2])
    links.new(mix.outputs["Shader"], out.inputs["Surface"])

    world["mobris_ambient"] = ambient
    world["mobris_env_intensity"] = intensity
    world["mobris_backdrop"] = [str(c) for c in backdrop_colours(studio)]
    return up_light


def add_floor(scene, studio, backdrop_group, world_up_light):
    floor = studio.get("floor") if isinstance(studio.get("floor"), dict) else {}
    y = number(floor.get("y"), 0.0)
    size = studio_size(studio)
    half = 8.0 * size  # as far as the viewport's shadow catcher reaches
    mesh = bpy.data.meshes.new("Chão")
    mesh.from_pydata([(-half, -half, 0.0), (half, -half, 0.0), (half, half, 0.0), (-half, half, 0.0)],
                     [], [(0, 1, 2, 3)])
    mesh.update()
    mat = bpy.data.materials.new("Chão")
    mat.diffuse_color = colour("#34363e") + (1.0,)
    mat.use_nodes = True
    set_if_present(mat, "shadow_method", "NONE")  # Eevee: the floor itself casts nothing
    nodes = mat.node_tree.nodes
    links = mat.node_tree.links
    nodes.clear()

    # Cycles: a shadow catcher; what it shows is the backdrop with the shadows
    # it receives (the ratio of the light it gets with and without the objects,
    # in which its own colour cancels out).
    cycles_out = nodes.new("ShaderNodeOutputMaterial")
    cycles_out.target = "CYCLES"
    matte = nodes.new("ShaderNodeBsdfDiffuse")
    matte.inputs["Color"].default_value = colour("#34363e") + (1.0,)
    links.new(matte.outputs["BSDF"], cycles_out.inputs["Surface"])

    # Eevee has no shadow catcher: the floor shows the backdrop, darkened where
    # the shadow-casting lights are hidden, at most by the viewport's catcher
    # opacity. How much of those lights reaches a point is read from a white
    # matte surface: everything that lights the floor (the suns, the ambient
    # light and the environment) minus what it gets when they are hidden.
    up = mathutils.Vector((0.0, 1.0, 0.0))
    shadowed = 0.0
    everything = luminance(world_up_light)
    for _name, position, intensity, rgb, shadow in studio_lights(studio):
        direction = mathutils.Vector(position)
        if direction.length < 1e-9:
            continue
        part = luminance(rgb) * intensity * max(direction.normalized().dot(up), 0.0) / math.pi
        everything += part
        if shadow:
            shadowed += part
    eevee_out = nodes.new("ShaderNodeOutputMaterial")
    eevee_out.target = "EEVEE"
    backdrop = nodes.new("ShaderNodeGroup")
    backdrop.node_tree = backdrop_group
    shown = backdrop.outputs["Color"]
    if shadowed > 1e-9:
        white = nodes.new("ShaderNodeBsdfDiffuse")
        white.inputs["Color"].default_value = (1.0, 1.0, 1.0, 1.0)
        received = nodes.new("ShaderNodeShaderToRGB")
        links.new(white.outputs["BSDF"], received.inputs["Shader"])
        grey = nodes.new("ShaderNodeRGBToBW")
        links.new(received.outputs["Color"], grey.inputs["Color"])
        lit = nodes.new("ShaderNodeMath")  # 1 in full light, 0 in full shadow
        lit.operation = "MULTIPLY_ADD"
        lit.use_clamp = True
        # Eevee's filtered world light comes out a little below the exact
        # integral; were that read as a shadow, the whole floor would darken.
        # So full light is reached a little early, and full shadow where it is.
        slack = min(WORLD_LIGHT_SLACK * luminance(world_up_light), 0.75 * shadowed)
        lit.inputs[1].default_value = 1.0 / (shadowed - slack)
        lit.inputs[2].default_value = -(everything - shadowed) / (shadowed - slack)
        links.new(grey.outputs["Val"], lit.inputs[0])
        # The viewport darkens the picture it shows; here the light is darkened
        # before the tone mapping, by as much as gives the same darkening there.
        middle = untone_map([srgb_channel(c) for c in display_colour(backdrop_colours(studio)[1])])
        deepest = light_factor_for(1.0 - CATCHER_OPACITY, middle)
        keep = nodes.new("ShaderNodeMath")
        keep.operation = "MULTIPLY_ADD"
        keep.inputs[1].default_value = 1.0 - deepest
        keep.inputs[2].default_value = deepest
        links.new(lit.outputs["Value"], keep.inputs[0])
        darken = nodes.new("ShaderNodeVectorMath")
        darken.operation = "SCALE"
        links.new(backdrop.outputs["Color"], darken.inputs[0])
        links.new(keep.outputs["Value"], darken.inputs["Scale"])
        shown = darken.outputs["Vector"]
    glow = nodes.new("ShaderNodeEmission")
    links.new(shown, glow.inputs["Color"])
    links.new(glow.outputs["Emission"], eevee_out.inputs["Surface"])

    mesh.materials.append(mat)
    obj = bpy.data.objects.new("Chão", mesh)
    scene.collection.objects.link(obj)
    obj.location = (0.0, 0.0, y - 0.0004)
    obj.is_shadow_catcher = True
    # As in the viewport, the floor shows shadows and nothing else: the objects
    # see the environment below them, not the floor, and never its reflection.
    obj.visible_diffuse = False
    obj.visible_glossy = False
    obj.visible_transmission = False
    obj.visible_volume_scatter = False


def add_tone_mapping(scene):
    """The viewport's exposure and ACES curve as compositing nodes, shown with
    the plain sRGB view: renders come out as the viewport draws. (Of Blender's
    own views, Filmic with the Very High Contrast look comes closest: greys
    within a few levels, but saturated colours off by up to some 15 levels.)"""
    scene.view_settings.view_transform = "Standard"
    scene.view_settings.look = "None"
    scene.view_settings.exposure = 0.0
    scene.view_settings.gamma = 1.0
    scene.view_settings.use_curve_mapping = False

    group = bpy.data.node_groups.new("Tons do viewport (ACES)", "CompositorNodeTree")
    add_group_socket(group, "INPUT", "NodeSocketColor", "Image")
    add_group_socket(group, "OUTPUT", "NodeSocketColor", "Image")
    nodes = group.nodes
    links = group.links
    given = nodes.new("NodeGroupInput")
    given.location = (-400, 0)
    result = nodes.new("NodeGroupOutput")
    result.location = (2000, 0)
    split = nodes.new("CompositorNodeSeparateColor")
    split.mode = "RGB"
    split.location = (-200, 0)
    links.new(given.outputs["Image"], split.inputs["Image"])
    join = nodes.new("CompositorNodeCombineColor")
    join.mode = "RGB"
    join.location = (1800, 0)
    links.new(split.outputs["Alpha"], join.inputs["Alpha"])

    def math_node(operation, a, b, c=None, clamp=False, column=0, row=0):
        node = nodes.new("CompositorNodeMath")
        node.operation = operation
        node.use_clamp = clamp
        node.hide = True
        node.location = (column * 180, 300 - row * 40)
        for index, value in enumerate((a, b, c)):
            if value is None:
                continue
            if isinstance(value, bpy.types.NodeSocket):
                links.new(value, node.inputs[index])
            else:
                node.inputs[index].default_value = value
        return node.outputs["Value"]

    def matrix(rows, channels, column, scale=1.0, clamp=False):
        out = []
        for i, row in enumerate(rows):
            total = math_node("MULTIPLY", channels[2], row[2] * scale, column=column, row=4 * i)
            total = math_node("MULTIPLY_ADD", channels[1], row[1] * scale, total, column=column + 1, row=4 * i)
            out.append(math_node("MULTIPLY_ADD", channels[0], row[0] * scale, total, clamp, column + 2, 4 * i))
        return out

    channels = [split.outputs[name] for name in ("Red", "Green", "Blue")]
    fitted = []
    for i, v in enumerate(matrix(ACES_IN, channels, 0, EXPOSURE)):
        a = math_node("MULTIPLY_ADD", v, math_node("ADD", v, FIT_A, column=3, row=4 * i), -FIT_B,
                      column=4, row=4 * i)
        b = math_node("MULTIPLY_ADD", v, math_node("MULTIPLY_ADD", v, FIT_C, FIT_D, column=3, row=4 * i + 1),
                      FIT_E, column=4, row=4 * i + 1)
        fitted.append(math_node("DIVIDE", a, b, column=5, row=4 * i))
    for socket, value in zip(("Red", "Green", "Blue"), matrix(ACES_OUT, fitted, 6, clamp=True)):
        links.new(value, join.inputs[socket])
    links.new(join.outputs["Image"], result.inputs["Image"])

    scene.use_nodes = True
    scene.render.use_compositing = True
    tree = scene.node_tree
    tree.nodes.clear()
    layers = tree.nodes.new("CompositorNodeRLayers")
    layers.location = (-400, 0)
    tone = tree.nodes.new("CompositorNodeGroup")
    tone.node_tree = group
    composite = tree.nodes.new("CompositorNodeComposite")
    composite.location = (300, 0)
    tree.links.new(layers.outputs["Image"], tone.inputs["Image"])
    tree.links.new(tone.outputs["Image"], composite.inputs["Image"])


def keep_renders_working(scene):
    """A Blender built without OpenImageDenoise stops a Cycles render that asks
    for it ("Build without OpenImageDenoiser"); the file then renders without
    denoising instead of not at all."""
    try:
        import _cycles
        has_denoiser = bool(getattr(_cycles, "with_openimagedenoise", True))
    except ImportError:
        has_denoiser = True
    if not has_denoiser:
        scene.cycles.use_denoising = False
        scene.cycles.use_preview_denoising = False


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
    backdrop = add_backdrop_group(studio)
    up_light = add_world(scene, studio, backdrop)
    add_floor(scene, studio, backdrop, up_light)

    scene.render.engine = "CYCLES"
    scene.render.film_transparent = False
    keep_renders_working(scene)
    add_tone_mapping(scene)
    bpy.ops.wm.save_as_mainfile(filepath=out_path, check_existing=False)


try:
    main()
except SystemExit:
    raise  # its message already goes to standard error
except BaseException:
    traceback.print_exc(file=sys.stderr)
    sys.stderr.flush()
    raise
