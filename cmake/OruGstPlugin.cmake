# Definitions every GStreamer plugin of the project is built with (GST_PLUGIN_DEFINE
# and gst_plugin_register_static take them).
set(ORU_GST_PLUGIN_DEFINITIONS PACKAGE="velmora-transmitter" VERSION="1.0.0" ORIGIN="https://velmora.invalid/")
# Loadable plugin modules land here, for gst-inspect-1.0 / gst-launch-1.0 through
# GST_PLUGIN_PATH (never in a process that also registers the plugins statically).
set(ORU_GST_PLUGIN_DIR ${CMAKE_BINARY_DIR}/gst-plugins)

# oru_add_gst_plugin(<plugin> SOURCES <files...> [LIBS <libraries...>])
#
# Builds the project's plugin <plugin> twice from the same sources:
#   gst<plugin>         static library with GST_PLUGIN_BUILD_STATIC, giving
#                       gst_plugin_<plugin>_register() to the engine's registration;
#   gst<plugin>_module  loadable module libgst<plugin>.so in ${ORU_GST_PLUGIN_DIR}.
function(oru_add_gst_plugin plugin)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(gst${plugin} STATIC ${P_SOURCES})
  target_compile_definitions(gst${plugin} PRIVATE GST_PLUGIN_BUILD_STATIC ${ORU_GST_PLUGIN_DEFINITIONS})
  target_include_directories(gst${plugin} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(gst${plugin} PUBLIC PkgConfig::GST ${P_LIBS})

  add_library(gst${plugin}_module MODULE ${P_SOURCES})
  target_compile_definitions(gst${plugin}_module PRIVATE ${ORU_GST_PLUGIN_DEFINITIONS})
  target_link_libraries(gst${plugin}_module PRIVATE PkgConfig::GST ${P_LIBS})
  set_target_properties(gst${plugin}_module PROPERTIES
    OUTPUT_NAME gst${plugin} LIBRARY_OUTPUT_DIRECTORY ${ORU_GST_PLUGIN_DIR})
endfunction()

# oru_add_inspect_test(<element> <module-target> <property>...)
# CTest entry: gst-inspect-1.0 loads <element> from the modules and shows exactly the
# given properties besides those of GstObject and GstBin.
function(oru_add_inspect_test element module)
  string(JOIN " " props ${ARGN})
  add_test(NAME inspect.${element}
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/check_inspect.sh ${ORU_GST_PLUGIN_DIR} --from-dir
      --props "${props}" -- ${element})
  set_tests_properties(inspect.${element} PROPERTIES LABELS unit TIMEOUT 60)
endfunction()
