# The region viewer's window (Qt): the dialog classes, the resources, the
# `tollgrove` program and its window tests. Included by app/CMakeLists.txt.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)

add_library(tollgrove_viewer_lib STATIC
  ${CMAKE_CURRENT_LIST_DIR}/about_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_painter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_shapes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/region_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screenshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tollgrove_app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tollgrove_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tollgrove_resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/res/tollgrove.qrc)
target_include_directories(tollgrove_viewer_lib PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tollgrove_viewer_lib PUBLIC tollgrove_ui tollgrove_precinct
  tollgrove_region_source tollgrove_base Qt6::Widgets)
target_compile_definitions(tollgrove_viewer_lib PUBLIC TOLLGROVE_VERSION="${PROJECT_VERSION}")

tollgrove_executable(tollgrove ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(tollgrove PRIVATE tollgrove_viewer_lib)
if(WIN32)
  # A window program (no console) with icon 128 and the version block.
  enable_language(RC)
  target_sources(tollgrove PRIVATE ${CMAKE_CURRENT_LIST_DIR}/res/tollgrove.rc)
  set_target_properties(tollgrove PROPERTIES WIN32_EXECUTABLE ON)
  target_link_libraries(tollgrove PRIVATE shell32)
endif()
if(TOLLGROVE_SANITIZE)
  # fontconfig's caches live until exit; see the file.
  target_sources(tollgrove PRIVATE ${PROJECT_SOURCE_DIR}/ui/testing/lsan_suppressions.cpp)
endif()

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tollgrove_dlg_test.cpp)
  tollgrove_test(tollgrove_viewer_test
    ${CMAKE_CURRENT_LIST_DIR}/tollgrove_dlg_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/about_dlg_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/region_map_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tollgrove_main_test.cpp
    ${PROJECT_SOURCE_DIR}/ui/testing/lsan_suppressions.cpp
    LIBS tollgrove_viewer_lib Qt6::Test)
  # The command-line test starts the program itself.
  add_dependencies(tollgrove_viewer_test tollgrove)
  target_compile_definitions(tollgrove_viewer_test PRIVATE
    TOLLGROVE_BINARY="$<TARGET_FILE:tollgrove>")
endif()

# Redraws the icon pictures under res/ (not built by default).
add_executable(tollgrove_draw_icon EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/res/draw_icon.cpp)
target_link_libraries(tollgrove_draw_icon PRIVATE Qt6::Widgets)

# Desktop entry and icons for a Linux install.
if(NOT WIN32)
  include(GNUInstallDirs)
  install(TARGETS tollgrove RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/res/tollgrove.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 24 32 48 64 256)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/res/tollgrove-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME tollgrove.png)
  endforeach()
endif()
