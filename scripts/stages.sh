# The test command's stages, in order: the one place a stage is declared.
# Each row: the stage's name, the configure preset and the build preset (whose
# targets CMakePresets.json lists) it needs, and what it runs once that is built.
# The first stage builds in the foreground; scripts/build-ahead.sh builds the
# others' presets beside the tests, in this order.
# shellcheck disable=SC2034
stages=(
  # stage   configure  build          runs
  "fuzz     fuzz       fuzz           bash scripts/fuzz.sh"
  "asan     asan       asan           ctest --preset asan"
  "tsan     tsan       tsan-stage     ctest --preset tsan"
  "package  release    package        bash scripts/package-check.sh"
  "windows  windows    windows        bash scripts/windows-check.sh"
  "soak     release    package        bash scripts/soak.sh 3"
)
