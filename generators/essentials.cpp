#include "generators/essentials.h"

#include "generators/combo/combo_generator.h"
#include "generators/plant/plant_generator.h"
#include "generators/pot/pot_generator.h"
#include "generators/table/table_generator.h"

namespace mobris {

PackDescriptor essentialsPack(EditorContext& context) {
  PackDescriptor pack;
  pack.manifest.id = "essentials";
  pack.manifest.name = "essentials";
  pack.manifest.version = "1.0.0";
  pack.manifest.author = "Mobris";
  pack.manifest.description =
      "Vasos, plantas e conjuntos; mesas, cadeiras, poltronas, sofás, puffs, almofadas, tapetes e "
      "luminárias. Vem com o app.";

  // The kinds, in this order (listing order comes from each one's `order`):
  //   pot (10), plant (20), combo (30), table (40), chair (50), armchair (60),
  //   sofa (70), puff (80), pillow (90), rug (100), lamp (110).
  // Each one is added here as it is implemented.
  pack.generators.push_back(makePotGenerator(context));
  pack.generators.push_back(makePlantGenerator(context));
  pack.generators.push_back(makeComboGenerator(context));
  pack.generators.push_back(makeTableGenerator(context));
  return pack;
}

void registerEssentials(EditorContext& context) {
  RegisterOptions options;
  options.source = "embutido";
  context.registry.registerPack(essentialsPack(context), options);
}

}  // namespace mobris
