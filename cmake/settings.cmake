# Build settings: the one place the program's fixed configuration is written down.
# They are compiled into the executable and never read from files or the environment at run time.
set(LOMIRA_PRODUCT_NAME "lomira" CACHE STRING "Product name")
set(LOMIRA_VERSION "${PROJECT_VERSION}" CACHE STRING "Application version (semantic version)")
set(LOMIRA_IDENTIFIER "com.lomira.app" CACHE STRING "Application identifier")
set(LOMIRA_DESCRIPTION "A desktop manager for shell-script tasks: run, schedule, stop and log them" CACHE STRING "One-line description")
set(LOMIRA_UPDATE_CHECK_URL "https://updates.lomira.app/lomira/api/check-update/" CACHE STRING "Update-check base URL")
set(LOMIRA_FEEDBACK_CONTACT "lomira-support" CACHE STRING "Messaging contact shown by the feedback dialog")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
