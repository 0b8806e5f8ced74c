# The sanitizers of the checked builds: AddressSanitizer (LeakSanitizer with
# it) and UndefinedBehaviorSanitizer, every finding fatal. The fuzz build
# (tests/fuzz/) always has them; the host build has them on its core, tools
# and host tests with -DSETZRU_SANITIZE=ON (make sanitize's build-asan/).
set(SETZRU_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# What the sanitized host tests, and the tools they start, run with: leaks
# reported at exit, the first finding ends the program.
set(SETZRU_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
