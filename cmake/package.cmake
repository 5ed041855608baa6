# Install layout and the Debian package. `cmake --install` lays out the two
# programs, their manual pages, the bash completion, the systemd unit template
# and the package documents; `cpack -G DEB` turns the same layout into
# kelvardo_<version>_<arch>.deb. Tests and benchmarks are never installed.
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(KELVARDO_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Where the systemd unit template goes, below the prefix unless absolute")
set(KELVARDO_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/kelvardo")

install(TARGETS kelvardo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET kelvardo-collector)
  install(TARGETS kelvardo-collector RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual pages and the changelog go in compressed, without names or times in
# the gzip header, so that two builds give the same bytes.
set(kelvardo_gzipped "")
function(kelvardo_gzip source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND gzip -9nc ${source} > ${output}
                     DEPENDS ${source})
  set(kelvardo_gzipped ${kelvardo_gzipped} ${output} PARENT_SCOPE)
endfunction()
set(gz_dir ${PROJECT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${gz_dir})
kelvardo_gzip(${PROJECT_SOURCE_DIR}/doc/kelvardo.1 ${gz_dir}/kelvardo.1.gz)
kelvardo_gzip(${PROJECT_SOURCE_DIR}/doc/kelvardo-collector.1 ${gz_dir}/kelvardo-collector.1.gz)
kelvardo_gzip(${PROJECT_SOURCE_DIR}/dist/changelog ${gz_dir}/changelog.gz)
add_custom_target(kelvardo_package_documents ALL DEPENDS ${kelvardo_gzipped})

install(FILES ${gz_dir}/kelvardo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET kelvardo-collector)
  install(FILES ${gz_dir}/kelvardo-collector.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/dist/kelvardo.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME kelvardo)
install(FILES "${PROJECT_SOURCE_DIR}/dist/kelvardo@.service" DESTINATION ${KELVARDO_SYSTEMD_UNIT_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/dist/copyright ${gz_dir}/changelog.gz DESTINATION ${KELVARDO_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/dist/example.run DESTINATION ${KELVARDO_DOC_DIR}/examples)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvardo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Corvessa Labs <kelvardo@corvessa.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simulator of connected installations posting telemetry over HTTP")
set(CPACK_PACKAGE_DESCRIPTION
    "Kelvardo simulates thirteen kinds of connected installations (a research
lab, a factory, a building, a farm, a city, a solar farm and more) and posts
their telemetry as JSON documents over HTTP to a collector. An operator
drives it from an interactive shell; run files start headless runs under a
service manager or in a container.

The package also holds kelvardo-collector, a stand-in collector that checks
every document it receives, and a systemd unit template per run file.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Dependencies: computed by dpkg-shlibdeps from the libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
