#pragma once

#include <string>
#include <string_view>

namespace lomira::shell {

// The application's private origin: every page file is served under it, and only pages of
// it get the command bridge.
inline constexpr std::string_view kPageScheme = "lomira";
inline constexpr std::string_view kPageHost = "localhost";
inline constexpr std::string_view kPageOrigin = "lomira://localhost";

// The full address of a window's page setting: a path of the page files ("index.html",
// "log-viewer.html?taskId=7", "/styles.css") or an address of the application's origin.
// Empty when the setting names anything else.
std::string resolve_page_url(std::string_view url);

// Whether an address belongs to the application's origin.
bool is_page_url(std::string_view url);

// Addresses handed to the system's handler instead of a web view: web, mail and telephone.
bool is_external_url(std::string_view url);

}  // namespace lomira::shell
