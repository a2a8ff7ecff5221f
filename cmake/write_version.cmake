# Run at build time (cmake -P) so that a new commit shows in --version without a
# new configure. configure_file leaves the header untouched when nothing changed,
# so an unchanged tree recompiles nothing.
# In: VERSION, SOURCE_DIR, GIT (may be empty), TEMPLATE, OUTPUT.
set(TRELVIK_VERSION "${VERSION}")
set(TRELVIK_GIT_DESCRIBE "")
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT}" describe --tags --always --dirty
    WORKING_DIRECTORY "${SOURCE_DIR}"
    OUTPUT_VARIABLE describe
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE status)
  # Only the characters git itself puts there, so the text is a safe C string.
  if(status EQUAL 0 AND describe MATCHES "^[A-Za-z0-9._+~-]+$")
    set(TRELVIK_GIT_DESCRIBE "${describe}")
  endif()
endif()
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
