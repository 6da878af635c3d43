# Installs the service unit named by qvt_n2_unit_file where systemd looks for it: /lib/systemd/system
# for the /usr prefix, as Debian 12 does for packages, else lib/systemd/system under the prefix.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(qvt_n2_unit_dir /lib/systemd/system)
else()
  set(qvt_n2_unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()
file(INSTALL "${qvt_n2_unit_file}" DESTINATION "${qvt_n2_unit_dir}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
