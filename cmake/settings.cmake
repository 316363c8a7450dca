# Build settings: the one place the program's fixed configuration is written down.
# They are compiled into the executable and never read from files or the environment at run time.
set(LOMIRA_PRODUCT_NAME "lomira" CACHE STRING "Product name")
set(LOMIRA_VERSION "${PROJECT_VERSION}" CACHE STRING "Application version (semantic version)")
set(LOMIRA_IDENTIFIER "com.lomira.app" CACHE STRING "Application identifier")
set(LOMIRA_DESCRIPTION "A desktop manager for shell-script tasks: run, schedule, stop and log them" CACHE STRING "One-line description")
set(LOMIRA_UPDATE_CHECK_URL "https://updates.lomira.app/lomira/api/check-update/" CACHE STRING "Update-check base URL")
# The maker's minisign public key that update files must be signed with: base64 of the key file.
set(LOMIRA_UPDATE_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjlBM0Q3QkE0OTk4RUMyRApSV1F0N0poSnV0ZWphVXhFYWFURVF6MFhycm1JMjROZGhaZk9ScEhUV05nVExCWXBPMFUwOURFcAo=" CACHE STRING "Minisign public key for updates (base64 of the key file)")
# The desktop shell's update installer: its endpoint list holds only a note, since the
# update flow uses the update-check URL above; plain HTTP is permitted.
set(LOMIRA_UPDATER_ENDPOINTS_NOTE "更新地址在更新程序源代码中定义" CACHE STRING "Update installer endpoints placeholder")
option(LOMIRA_UPDATER_DANGEROUS_INSECURE_TRANSPORT_PROTOCOL "Update installer: allow plain HTTP" ON)
if(LOMIRA_UPDATER_DANGEROUS_INSECURE_TRANSPORT_PROTOCOL)
  set(LOMIRA_UPDATER_INSECURE_TRANSPORT_VALUE true)
else()
  set(LOMIRA_UPDATER_INSECURE_TRANSPORT_VALUE false)
endif()
set(LOMIRA_FEEDBACK_CONTACT "lomira-support" CACHE STRING "Messaging contact shown by the feedback dialog")
set(LOMIRA_TASK_USER "lomira" CACHE STRING "The one user name the task form offers")

# The desktop app: its one window at start.
set(LOMIRA_MAIN_WINDOW_PAGE "index.html" CACHE STRING "Page of the main window")
set(LOMIRA_MAIN_WINDOW_WIDTH 1300 CACHE STRING "Main window inner width")
set(LOMIRA_MAIN_WINDOW_HEIGHT 800 CACHE STRING "Main window inner height")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
