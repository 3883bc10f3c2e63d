# Renders an exported .blend small and prints, region by region, the mean
# colour of the viewport's picture and of the render (8-bit sRGB values).
#
#   blender -b FILE.blend --python look_check.py -- ENGINE VIEWPORT.png FOLDER
#
# ENGINE is CYCLES or BLENDER_EEVEE. The Cycles run also writes the object
# index pass (FOLDER/indice*.exr) that tells the regions apart; the Eevee run
# reads it, so it comes second. Regions: "fundo" (backdrop and floor), "sombra"
# (the floor where the viewport shows a shadow) and one per exported object.
# Lines: COR|region|pixels|r,g,b of the viewport|r,g,b of the render.

import glob
import os
import sys

import bpy
import numpy

WIDTH, HEIGHT = 320, 200

engine, viewport_png, folder = sys.argv[sys.argv.index("--") + 1:][:3]
scene = bpy.context.scene
scene.render.resolution_x = WIDTH
scene.render.resolution_y = HEIGHT
scene.render.resolution_percentage = 100
scene.render.image_settings.file_format = "PNG"
scene.render.image_settings.color_depth = "8"
scene.render.filepath = os.path.join(folder, engine.lower() + ".png")
roots = sorted((o for o in scene.objects
                if o.parent is None and o.type in {"MESH", "EMPTY"} and not o.is_shadow_catcher),
               key=lambda o: o.name)

if engine == "CYCLES":
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = 16
    scene.cycles.use_adaptive_sampling = False
    scene.cycles.use_denoising = False
    scene.cycles.seed = 1
    scene.view_layers[0].use_pass_object_index = True
    scene.use_nodes = True
    tree = scene.node_tree
    layers = next(n for n in tree.nodes if n.type == "R_LAYERS")
    out = tree.nodes.new("CompositorNodeOutputFile")
    out.base_path = folder
    out.format.file_format = "OPEN_EXR"
    out.format.color_depth = "32"
    out.file_slots[0].path = "indice"
    tree.links.new(layers.outputs["IndexOB"], out.inputs[0])
    for number, root in enumerate(roots, start=1):
        todo = [root]
        while todo:
            o = todo.pop()
            o.pass_index = number
            # The viewport lets no light go from one object to another: no
            # bounce, no reflections of one another, no neighbour hiding the
            # ambient light (a dense plant loses a fifth of its brightness to
            # that in a full render). Hiding the objects from bounced rays comes
            # closest; the lights and the environment still cast shadows.
            o.visible_diffuse = False
            o.visible_glossy = False
            o.visible_transmission = False
            todo.extend(o.children)
else:
    scene.render.engine = "BLENDER_EEVEE"
    scene.eevee.taa_render_samples = 16
bpy.ops.render.render(write_still=True)


def pixels(path, channels):
    image = bpy.data.images.load(path)
    image.colorspace_settings.name = "Non-Color"  # the stored values as they are
    values = numpy.empty(WIDTH * HEIGHT * 4, dtype=numpy.float32)
    image.pixels.foreach_get(values)
    return values.reshape(HEIGHT, WIDTH, 4)[:, :, :channels]  # bottom row first


index = numpy.rint(pixels(glob.glob(os.path.join(folder, "indice*.exr"))[0], 1)[:, :, 0]).astype(int)
rendered = pixels(scene.render.filepath, 3) * 255.0
viewport = pixels(viewport_png, 3) * 255.0

# The backdrop the viewport draws (a radial gradient on a 256-pixel square
# stretched over the view, y down), to find the shadows in its picture.
stops = [numpy.array([int(c[i:i + 2], 16) for i in (1, 3, 5)], dtype=numpy.float32)
         for c in scene.world["mobris_backdrop"]]
rows, columns = numpy.mgrid[0:HEIGHT, 0:WIDTH]
x = (columns + 0.5) / WIDTH * 256.0
y = (1.0 - (rows + 0.5) / HEIGHT) * 256.0
t = numpy.clip(numpy.hypot(x - 128.0, y - 107.0) / 196.0, 0.0, 1.0)[:, :, None]
backdrop = numpy.where(t < 0.45, stops[0] + (stops[1] - stops[0]) * (t / 0.45),
                       stops[1] + (stops[2] - stops[1]) * ((t - 0.45) / 0.55))


def inside(mask):
    """The pixels whose eight neighbours belong to the region too: no edges."""
    kept = mask.copy()
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            kept &= numpy.roll(numpy.roll(mask, dy, 0), dx, 1)
    return kept


background = inside(index == 0)
regions = [("fundo", background),
           ("sombra", background & (viewport.mean(axis=2) < 0.85 * backdrop.mean(axis=2)))]
regions += [(root.name, inside(index == number)) for number, root in enumerate(roots, start=1)]
for name, mask in regions:
    count = int(mask.sum())
    if count == 0:
        print("COR|%s|0||" % name)
        continue
    seen, got = viewport[mask].mean(axis=0), rendered[mask].mean(axis=0)
    print("COR|%s|%d|%s|%s" % (name, count, ",".join("%.2f" % v for v in seen), ",".join("%.2f" % v for v in got)))
