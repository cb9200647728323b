# cmake --install: the programs in bin/, the device database and the demo board in
# share/pinloom/. An installed program finds its data through ../share/pinloom/ beside
# its own directory (src/platform/paths.h), so the layout below is the one it expects.
include(GNUInstallDirs)

set(PINLOOM_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/pinloom)

foreach(program pinloom pinloom-cli pinloom-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES ${PINLOOM_DEMO_DIR}/JTAGDEVICES.INI DESTINATION ${PINLOOM_INSTALL_DATADIR})
install(FILES
  ${PINLOOM_DEMO_DIR}/README.md
  ${PINLOOM_DEMO_DIR}/board.ini
  ${PINLOOM_DEMO_DIR}/board2.ini
  ${PINLOOM_DEMO_DIR}/board3.ini
  ${PINLOOM_DEMO_DIR}/demo.bsc_prj
  ${PINLOOM_DEMO_DIR}/init.txt
  ${PINLOOM_DEMO_DIR}/nor_image.bin
  ${PINLOOM_DEMO_DIR}/nor_image.srec
  ${PINLOOM_DEMO_DIR}/pl_cpld36.bsd
  ${PINLOOM_DEMO_DIR}/pl_iox16.bsd
  ${PINLOOM_DEMO_DIR}/pl_mcu100.bsd
  ${PINLOOM_DEMO_DIR}/spi_image.bin
  ${PINLOOM_DEMO_DIR}/spi_image.hex
  DESTINATION ${PINLOOM_INSTALL_DATADIR}/demo)

# The BSDL library's installed directory: the files Pinloom may redistribute (the demo
# board's own).
install(FILES
  ${PINLOOM_DEMO_DIR}/pl_cpld36.bsd
  ${PINLOOM_DEMO_DIR}/pl_iox16.bsd
  ${PINLOOM_DEMO_DIR}/pl_mcu100.bsd
  DESTINATION ${PINLOOM_INSTALL_DATADIR}/bsdl)
