// LeakSanitizer reads this hook at start. Three leaks in system libraries are not ours:
// - c-ares 1.18, which gRPC uses to resolve "localhost", keeps a copy of the looked-up name that
//   it never frees;
// - when a TLS handshake fails while the process ends, gRPC's transport threads can still hold
//   OpenSSL session objects, which are then reported from inside libcrypto;
// - HDF5 1.10 loses the memory of an object header it fails to decode from a damaged file (fixed
//   in later releases); what the reader itself opens through it is checked closed by the fuzz
//   target of its reads.
// Compiled into every test, fuzz and test-server program, so none needs a suppression file.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcares.so\n"
         "leak:libcrypto.so\n"
         "leak:libhdf5_serial.so\n";
}
