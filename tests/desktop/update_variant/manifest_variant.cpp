// The application manifest of an update-test build: the program's own manifest, with the
// version the build asks for. The endpoints and the public key come from this build's
// generated build_settings.h, found before the program's own.
#define build_manifest build_manifest_of_program
#include "../../../manifest/src/manifest.cpp"
#undef build_manifest

namespace manifest {

framework::AppConfig build_manifest(const framework::AssetTable* assets) {
  framework::AppConfig c = build_manifest_of_program(assets);
  c.version = TV_UPDATE_TEST_VERSION;
  return c;
}

} // namespace manifest
