"""Local stand-in for the service that the product manager talks to; used by the tests, the benchmarks and the
demo. See README.md in the folder above."""
