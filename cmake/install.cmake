# Install rules (GNUInstallDirs), the CMake package SarnoviClient, the
# pkg-config file sarnovi-client.pc and the Debian packages made by cpack.
#
#   <prefix>/lib/<arch>/libSarnoviClient.so.1.0.0, .so.1     runtime
#   <prefix>/lib/<arch>/libSarnoviClient.so, libsarnovi_core.a,
#     cmake/SarnoviClient/, pkgconfig/sarnovi-client.pc,
#     <prefix>/include/sarnovi/<folder>/<header>.h            development
#   <prefix>/bin/sarnovi, share/man/man1/sarnovi.1,
#     share/sarnovi/sarnovi_plot.py, sarnovi_eval_plot.py     tool
#   <prefix>/share/java/sarnovi-client-<version>.jar         java
#
# Consumers: find_package(SarnoviClient) gives SarnoviClient::SarnoviClient
# (the shared object) and SarnoviClient::core (the static library, which
# needs liblog); pkg-config --cflags --libs sarnovi-client.
include(CMakePackageConfigHelpers)

set(SARNOVI_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/SarnoviClient)
set(SARNOVI_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/sarnovi)

if(NOT ANDROID)
  # liblog lives in Debian's private folder .../android/: the installed
  # library and tool find it through their run path.
  foreach(_t SarnoviClient sarnovi)
    if(TARGET ${_t})
      set_target_properties(${_t} PROPERTIES INSTALL_RPATH_USE_LINK_PATH ON)
    endif()
  endforeach()
endif()

target_include_directories(SarnoviClient INTERFACE $<INSTALL_INTERFACE:${SARNOVI_INCLUDE_DIR}>)
target_include_directories(sarnovi_core INTERFACE $<INSTALL_INTERFACE:${SARNOVI_INCLUDE_DIR}>)
set_target_properties(SarnoviClient PROPERTIES EXPORT_NAME SarnoviClient)
set_target_properties(sarnovi_core PROPERTIES EXPORT_NAME core)

install(TARGETS SarnoviClient EXPORT SarnoviClientTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development)
install(TARGETS sarnovi_core EXPORT SarnoviClientTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

# One public header per subsystem, kept in its folder ("pcm/pcm.h").
foreach(_h base/base.h pcm/pcm.h crypto/crypto.h fft/fft.h landmark/landmark.h humming/humming.h
           session/session.h)
  get_filename_component(_d ${_h} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${_h} DESTINATION ${SARNOVI_INCLUDE_DIR}/${_d}
          COMPONENT development)
endforeach()

install(EXPORT SarnoviClientTargets NAMESPACE SarnoviClient:: DESTINATION ${SARNOVI_CMAKE_DIR}
        COMPONENT development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/SarnoviClientConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/SarnoviClientConfig.cmake
                              INSTALL_DESTINATION ${SARNOVI_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/SarnoviClientConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/SarnoviClientConfig.cmake
              ${CMAKE_BINARY_DIR}/SarnoviClientConfigVersion.cmake
        DESTINATION ${SARNOVI_CMAKE_DIR} COMPONENT development)

# pkg-config: relocatable (the prefix follows the file).
file(RELATIVE_PATH SARNOVI_PC_TO_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
configure_file(${CMAKE_SOURCE_DIR}/cmake/sarnovi-client.pc.in
               ${CMAKE_BINARY_DIR}/sarnovi-client.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/sarnovi-client.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

if(SARNOVI_BUILD_JAVA AND SARNOVI_JAR)
  install(FILES ${SARNOVI_JAR} DESTINATION ${CMAKE_INSTALL_DATADIR}/java
          RENAME sarnovi-client-${PROJECT_VERSION}.jar COMPONENT java)
  # Debian's habit: an unversioned link to the versioned jar.
  install(CODE "file(CREATE_LINK sarnovi-client-${PROJECT_VERSION}.jar
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/java/sarnovi-client.jar\"
                SYMBOLIC)" COMPONENT java)
endif()

if(TARGET sarnovi)
  install(TARGETS sarnovi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  install(FILES ${CMAKE_SOURCE_DIR}/tools/sarnovi/plot.py DESTINATION ${CMAKE_INSTALL_DATADIR}/sarnovi
          RENAME sarnovi_plot.py COMPONENT tool)
  install(FILES ${CMAKE_SOURCE_DIR}/tools/sarnovi/eval_plot.py DESTINATION ${CMAKE_INSTALL_DATADIR}/sarnovi
          RENAME sarnovi_eval_plot.py COMPONENT tool)
  install(FILES ${CMAKE_SOURCE_DIR}/tools/sarnovi/sarnovi.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
endif()

# ---- Debian packages: cpack -G DEB in the build folder ----------------------
set(CPACK_PACKAGE_NAME sarnovi-client)
set(CPACK_PACKAGE_VENDOR "Sarnovi")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Audio-query library of the Sarnovi music-recognition app")
set(CPACK_PACKAGE_CONTACT "Sarnovi developers <dev@sarnovi.invalid>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_COMPONENTS_ALL runtime development tool)
if(SARNOVI_BUILD_JAVA)
  list(APPEND CPACK_COMPONENTS_ALL java)
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libsarnoviclient1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Audio-query library (landmark and humming queries, PCM conditioning, ICE, signatures)")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libsarnoviclient-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libsarnoviclient1 (= ${PROJECT_VERSION}-1), android-liblog-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Headers, static library, CMake package and pkg-config file of libSarnoviClient")
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME sarnovi)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS "python3-matplotlib, python3-numpy")
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "sarnovi: makes, inspects and pictures landmark and humming queries of audio files")
set(CPACK_DEBIAN_JAVA_PACKAGE_NAME libsarnoviclient-java)
set(CPACK_DEBIAN_JAVA_PACKAGE_SECTION java)
set(CPACK_DEBIAN_JAVA_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_JAVA_PACKAGE_DEPENDS "libsarnoviclient1 (>= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_JAVA_DESCRIPTION "Java classes of libSarnoviClient (SarnoviSession and the native methods)")
include(CPack)

if(SARNOVI_BUILD_TESTS)
  add_subdirectory(tests/install)
endif()
