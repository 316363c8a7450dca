# Build settings: the one place the program's fixed configuration is written down.
# They are compiled into the executable and never read from files or the environment at run time.
set(LOMIRA_PRODUCT_NAME "lomira" CACHE STRING "Product name")
set(LOMIRA_VERSION "${PROJECT_VERSION}" CACHE STRING "Application version (semantic version)")
set(LOMIRA_IDENTIFIER "com.lomira.app" CACHE STRING "Application identifier")
set(LOMIRA_DESCRIPTION "A desktop manager for shell-script tasks: run, schedule, stop and log them" CACHE STRING "One-line description")
set(LOMIRA_UPDATE_CHECK_URL "https://updates.lomira.app/lomira/api/check-update/" CACHE STRING "Update-check base URL")
set(LOMIRA_FEEDBACK_CONTACT "lomira-support" CACHE STRING "Messaging contact shown by the feedback dialog")

# The desktop app: its one window at start and its update installer.
set(LOMIRA_MAIN_WINDOW_PAGE "index.html" CACHE STRING "Page of the main window")
set(LOMIRA_MAIN_WINDOW_WIDTH 1300 CACHE STRING "Main window inner width")
set(LOMIRA_MAIN_WINDOW_HEIGHT 800 CACHE STRING "Main window inner height")
set(LOMIRA_UPDATE_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNUMwMDFCRDQ1MkZCMzg5QgpSV1NiT1B0UzFCc0FYR25Qc3JSbmo5QW1jZzBoeHJSb005N2VZcDQwS1Nxb0ZBb1NNUUNDdGxlVQo=" CACHE STRING "Minisign public key of updates (base64 of the key file)")
set(LOMIRA_UPDATE_ENDPOINT_NOTE "更新地址在更新程序源码中定义" CACHE STRING "Update installer endpoint entry (a note, not an address)")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
