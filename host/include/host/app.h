#pragma once
// The program on the framework: the run step and the handlers it installs.
#include "framework/app.h"

namespace host {

// Builds the application and runs it; the process ends inside.
[[noreturn]] void run(int argc, char** argv);

// Every event of every window.
void handle_window_event(framework::Window& window, framework::WindowEvent& event);
// A later launch's argv and working directory, in the running instance.
void on_second_instance(framework::AppHandle& app, std::vector<std::string> argv, std::string cwd);
// Runs once, after the main window exists.
framework::Result<void> setup_app(framework::AppHandle& app);
// Every program command; false for a name it does not know.
bool dispatch_command(const framework::Invocation& inv);

// Standard descriptors closed at start are opened on /dev/null; SIGPIPE is ignored.
void prepare_process();

} // namespace host
