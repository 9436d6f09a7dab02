#include "manifest/manifest_defaults.hpp"

#include <string>
#include <string_view>

namespace velmor {

toml::Value manifest_default_settings(const Manifest& manifest) {
  toml::Value settings = toml::Value::table({});
  for (const ParamDecl& param : manifest.param) {
    if (!param.default_ || param.path.find("[]") != std::string::npos) continue;
    toml::Value* at = &settings;
    std::string_view rest = param.path;
    while (true) {
      if (!at->is_table()) *at = toml::Value::table({});
      const std::size_t dot = rest.find('.');
      const std::string_view key = rest.substr(0, dot);
      toml::Table& table = at->as_table();
      toml::Value* slot = table.find(key);
      if (dot == std::string_view::npos) {
        if (slot != nullptr) {
          *slot = *param.default_;
        } else {
          table.add(std::string(key), *param.default_);
        }
        break;
      }
      at = slot != nullptr ? slot : &table.add(std::string(key), toml::Value::table({}));
      rest.remove_prefix(dot + 1);
    }
  }
  return settings;
}

}  // namespace velmor
