// A program that prints the HDF5 reader program the import would start from where this program
// lies, for a test that installs it.
#include <cstdio>

#include "hdf5_reader_process.hpp"

int main() {
  std::puts(kel_parsers::resqml::detail::hdf5_reader_program().c_str());
}
