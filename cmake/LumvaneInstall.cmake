# A complete Lumvane under any prefix, laid out as the programs look for it around themselves
# (platform/system/InstallFolders.h): the application, the pasteboard tool, the simulator runtime
# with its tools and sample apps, the web page with its texts and icons, and the credits. The
# desktop entry and the icon are installed with the windows (src/shell). Every QML file is built
# into the programs; the sample apps' own QML travels with the runtime.

# The build folder names the same folders for the programs built in it, however deep they sit;
# an installed copy has no such file, so nothing of the build or the checkout reaches it.
file(WRITE ${CMAKE_BINARY_DIR}/lumvane-build-folders
  "resources=${LUMVANE_RESOURCES_DIR}\n"
  "platform-root=${LUMVANE_PLATFORM_ROOT_DIR}\n"
  "desktop-entry=${CMAKE_BINARY_DIR}/share/applications/lumvane.desktop\n")

install(TARGETS clippen RUNTIME DESTINATION libexec/lumvane)
# The runtime: its programs and client library where the build laid them out under its root (as
# targets, so that an install with --strip and the package strip them), and the rest of the root
# as the build left it (the client library's links, the runtime's files, the sample apps), less
# the build's own marks.
set(root lib/lumvane/platform-root)
set(frameworks ${root}/Library/Developer/PrivateFrameworks)
install(TARGETS simruntimed RUNTIME DESTINATION ${frameworks}/CoreSimulator.framework/Resources)
install(TARGETS lumvane_simulator_client LIBRARY DESTINATION ${frameworks}/CoreSimulator.framework)
install(TARGETS simctl devicectl RUNTIME DESTINATION ${root}/Applications/Xcode.app/Contents/Developer/usr/bin)
install(TARGETS xcode-select ditto open RUNTIME DESTINATION ${root}/usr/bin)
install(DIRECTORY ${LUMVANE_PLATFORM_ROOT_DIR}/ DESTINATION ${root} USE_SOURCE_PERMISSIONS
  PATTERN .laid-out EXCLUDE
  REGEX "/usr/bin/[^/]+$" EXCLUDE
  REGEX "/CoreSimulator\\.framework/(CoreSimulator|Resources/simruntimed)$" EXCLUDE)
install(DIRECTORY ${LUMVANE_RESOURCES_DIR}/web ${LUMVANE_RESOURCES_DIR}/credits DESTINATION share/lumvane)
install(DIRECTORY ${LUMVANE_RESOURCES_DIR}/texts/plurals DESTINATION share/lumvane/texts)
