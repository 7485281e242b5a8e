# The Debian package: `cpack -G DEB` in the build folder. Its Depends are
# found by dpkg-shlibdeps from the libraries the program links.
set(CPACK_PACKAGE_NAME tolvin)
set(CPACK_PACKAGE_VENDOR "TOLVIN")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for car-recorder clips")
set(CPACK_PACKAGE_DESCRIPTION
  "Lists the clips a car recorder writes (files named by eight digits), plays them,\nsteps through them and saves snapshots and thirty-frame captures named by the\nrecording time. Exports a stretch with the recording time burned in or copied\nunchanged, and repairs recordings cut by a power loss, each with a SHA-256\nchecksum file. Cut recordings play with their true length.")
# No address is given that nobody answers.
set(CPACK_PACKAGE_CONTACT "TOLVIN developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries found that way (OpenCV's tracking among them): the face
# and plate cascades the mask proposals read.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "opencv-data")
# Glyphs for the Traditional Chinese texts; the sound server the desktop has.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-arphic-uming, pulseaudio | pipewire-pulse")
set(CPACK_GENERATOR DEB)
# The package takes the program as built; it does not build every test first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
include(CPack)
