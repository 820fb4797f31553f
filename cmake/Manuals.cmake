# Manual pages of kalvort-cli and the simulator, and kalvort-cli's bash completion, made from the
# programs' own --help when they are built, installed by `cmake --install` and the Debian package.
include(GNUInstallDirs)
set(manuals_dir ${PROJECT_BINARY_DIR}/manuals)

add_custom_command(
  OUTPUT ${manuals_dir}/kalvort-cli.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${manuals_dir}
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-man.sh $<TARGET_FILE:kalvort-cli> kalvort-cli
          "программы ЧПУ, проекты и модули памяти из командной строки" "Kalvort ${PROJECT_VERSION}"
          ${manuals_dir}/kalvort-cli.1
  DEPENDS kalvort-cli ${PROJECT_SOURCE_DIR}/scripts/make-man.sh VERBATIM)
add_custom_command(
  OUTPUT ${manuals_dir}/kalvort-urvell-sim.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${manuals_dir}
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-man.sh $<TARGET_FILE:kalvort-urvell-sim> kalvort-urvell-sim
          "имитатор сетевого контроллера Урвелл" "Kalvort ${PROJECT_VERSION}"
          ${manuals_dir}/kalvort-urvell-sim.1
  DEPENDS kalvort-urvell-sim ${PROJECT_SOURCE_DIR}/scripts/make-man.sh VERBATIM)
add_custom_command(
  OUTPUT ${manuals_dir}/kalvort-cli.bash
  COMMAND ${CMAKE_COMMAND} -E make_directory ${manuals_dir}
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-completion.sh $<TARGET_FILE:kalvort-cli> ${manuals_dir}/kalvort-cli.bash
  DEPENDS kalvort-cli ${PROJECT_SOURCE_DIR}/scripts/make-completion.sh VERBATIM)
add_custom_target(manuals ALL DEPENDS ${manuals_dir}/kalvort-cli.1 ${manuals_dir}/kalvort-urvell-sim.1
                                      ${manuals_dir}/kalvort-cli.bash)

install(FILES ${manuals_dir}/kalvort-cli.1 ${manuals_dir}/kalvort-urvell-sim.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${manuals_dir}/kalvort-cli.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kalvort-cli)
