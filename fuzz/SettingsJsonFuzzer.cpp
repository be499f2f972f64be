// The JSON lists inside settings (the block, allow and drag-rewrite lists): the bytes are the
// stored text. Text that decodes must encode to text that decodes to the same list, and the
// encoding must be stable; a fresh setting made from what was stored reads the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/SettingsStore.h"
#include "Tavrin/settings/JSONDefault.h"
#include "Tavrin/settings/SettingsCatalogue.h"

namespace {

using tavrin::BundleIdList;
using List = tavrin::JSONDefault<BundleIdList>;

class MemoryStore : public tavrin::platform::DictionarySettingsStore {
 protected:
  void didWrite(std::string_view, const std::optional<tavrin::platform::SettingsValue>&,
                const tavrin::platform::SettingsDictionary&) override {}
};

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  MemoryStore store;
  store.setObject("disabledApps", tavrin::platform::SettingsValue(text));
  List setting("disabledApps", store);
  const std::optional<BundleIdList> decoded = setting.typedValue();
  check(decoded == List::decode(text));
  if (!decoded) {
    check(setting.effective() == setting.emptyMeans());
    return 0;
  }
  const std::string encoded = List::encode(*decoded);
  check(List::decode(encoded) == decoded);
  check(List::encode(*List::decode(encoded)) == encoded);

  // Written back through the setting, the list is what a setting made later reads.
  setting.setTypedValue(decoded);
  List reread("disabledApps", store);
  check(reread.typedValue() == decoded);
  return 0;
}
