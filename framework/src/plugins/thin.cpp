// Plugins whose desktop side is still small: they initialise and answer what they have.
#include "framework/plugins.h"

namespace framework {

namespace {

class NamedPlugin : public Plugin {
public:
  explicit NamedPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  Result<void> init(AppHandle& app, const Json& settings) override {
    app_ = &app;
    settings_ = settings;
    return {};
  }

protected:
  std::string name_;
  AppHandle* app_ = nullptr;
  Json settings_;
};

} // namespace



} // namespace framework
