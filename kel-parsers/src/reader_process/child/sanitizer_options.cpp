// The sanitizers' settings of every reader program, compiled into each program itself (not taken
// from a library, whose object the linker would leave out: nothing calls it).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// A fault ends the reader by its signal, as it does without the sanitizer, which is what the
// import reports; leaks are not looked for, as the reader ends without tidying up.
extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:detect_leaks=0";
}
#endif
#endif
