#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "shell/page_files.h"

namespace lomira::shell {

// A window as the shell opens it.
struct WindowSettings {
  std::string label;
  std::string url;  // a page path of the embedded files, or a full address of the app's origin
  std::string title;
  int width = 800;
  int height = 600;
  bool resizable = true;
  bool centered = false;
};

struct PackageSettings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
};

// Settings handed to the shell's update installer when it is registered.
struct UpdaterSettings {
  std::string pubkey;  // base64 of a minisign public-key file
  std::vector<std::string> endpoints;
  bool dangerous_insecure_transport_protocol = false;
};

// Build settings the pages show: the contact of the feedback message and the one user name
// the task form offers.
struct PageSettings {
  std::string feedback_contact;
  std::string task_user;
};

// Everything the shell needs to open the application: the build-time configuration and
// the page files.
struct AppContext {
  PackageSettings package;
  WindowSettings main_window;
  PageFiles pages;
  UpdaterSettings updater;
  PageSettings page_settings;
};

// Builds the context from the build settings; fails when the page files can't serve the
// main window's page.
Result<AppContext> build_app_context();

}  // namespace lomira::shell
