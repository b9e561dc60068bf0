# The Debian package: `cpack -G DEB` in a build folder packs what `cmake --install` lays out, under
# /usr, into lumvane_<version>_<architecture>.deb. Its dependencies are named here by Debian 12's
# package names: the libraries the programs link, the Qt Quick modules the windows and the
# simulators' apps import, the GStreamer plugins of the video road and of recordings, the text
# recognition's language data, and the tools the application runs.
set(LUMVANE_PACKAGE_MAINTAINER "Lumvane packagers <packages@lumvane.invalid>" CACHE STRING
  "The maintainer the Debian package names")
set(CPACK_PACKAGE_NAME lumvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Share the device simulators of this computer on the local network")
set(CPACK_PACKAGE_DESCRIPTION "Lumvane serves a web page over HTTPS on the local network where a person with\
 an access link sees a simulator's screen live and, with a control link, touches, types and scrolls it;\
 automation agents on the same machine read the screen and drive the simulator over an HTTP API.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LUMVANE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The simulator runtime uses Qt's private interfaces: it runs only with the Qt it was built with.
find_package(Qt6 REQUIRED COMPONENTS Core)
set(packageDepends
  libc6 libgcc-s1 libstdc++6 libgomp1 libglib2.0-0 libssl3 libicu72 libnss3 libnspr4 libsecret-1-0
  libplist3 libpng16-16 libqrencode4 libturbojpeg0 libyuv0 libarchive13
  libtesseract5 tesseract-ocr-eng tesseract-ocr-spa
  libgstreamer1.0-0 libgstreamer-plugins-base1.0-0 libgstreamer-plugins-bad1.0-0
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
  libqt6core6 libqt6gui6 libqt6network6 libqt6widgets6 libqt6qml6 libqt6quick6 libqt6quickcontrols2-6
  libqt6svg6 "qt6-base-abi (= ${Qt6_VERSION})" "qt6-declarative-abi (= ${Qt6_VERSION})"
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-dialogs qml6-module-qtquick-shapes
  qml6-module-qtqml-workerscript qml6-module-qtcharts
  # The choosers of an app build and of certificate files, where the desktop has no dialog of its own.
  qml6-module-qt-labs-folderlistmodel fonts-dejavu-core)
list(JOIN packageDepends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The updater opens a downloaded package with the desktop's handler for it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_GENERATOR DEB)
include(CPack)
