/*
 * Carries the application from process start to exit. prepare_process puts signals and standard
 * descriptors in order and has to run first. run then registers plugins and callbacks, loads the
 * assets, builds the configuration from them on a separate thread, and builds and runs the
 * application. A failure in loading or building goes to framework::fatal.
 */
#include "framework/assets.h"
#include "framework/plugins.h"
#include "host/app.h"
#include "manifest/manifest.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace host {

void prepare_process() {
  // A write to a closed socket or pipe fails with EPIPE instead of ending the process;
  // children get the default disposition back (framework::spawn_process).
  std::signal(SIGPIPE, SIG_IGN);
  // A closed descriptor 0, 1 or 2 would be handed to the next file opened, and output meant for
  // stderr would then land in that file.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // open returns the lowest free number, so got usually equals fd already and must then stay
    // open.
    if (got >= 0 && got != fd) {
      dup2(got, fd);
      close(got);
    }
  }
}

namespace {

struct ManifestJob {
  const framework::AssetTable* assets = nullptr;
  std::optional<framework::AppConfig> config;
};

// The manifest is built once on a thread of its own with an 8 MiB stack.
framework::AppConfig build_manifest_on_thread(const framework::AssetTable* assets) {
  // The thread writes into this local, which is sound because the join below comes before the
  // function returns.
  ManifestJob job{assets, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<ManifestJob*>(p);
        j->config.emplace(manifest::build_manifest(j->assets));
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) framework::fatal("unable to create thread with 8MiB stack", std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.config) framework::fatal("failed to build the application manifest", "no manifest");
  return std::move(*job.config);
}

} // namespace

void run(int argc, char** argv) {
  framework::Builder builder;
  builder.plugin(framework::single_instance_plugin(&on_second_instance))
      .plugin(framework::global_shortcut_plugin())
      .plugin(framework::updater_plugin())
      .plugin(framework::process_plugin())
      .plugin(framework::autostart_plugin({"--autostart"}))
      .plugin(framework::notification_plugin())
      .plugin(framework::deep_link_plugin())
      .plugin(framework::opener_plugin());
  builder.on_window_event(&handle_window_event);

  auto assets = framework::embedded_assets();
  if (!assets) framework::fatal("error while running the application", assets.error());
  framework::AppConfig config = build_manifest_on_thread(assets.value());

  builder.invoke_handler(&dispatch_command).setup(&setup_app);

  auto app = builder.build(std::move(config), std::vector<std::string>(argv, argv + argc));
  if (!app) framework::fatal("error while running the application", app.error());
  // Must precede run(), since the command handlers read this pointer unchecked. The handle belongs
  // to app.
  set_application(&app.value()->handle());
  int code = app.value()->run();
  // std::exit does not destroy locals, so the application is torn down by hand first.
  app.value().reset();
  std::exit(code);
}

} // namespace host
