# Direct sparse solver: sequential MUMPS with METIS ordering, its Fortran runtime, and OpenBLAS
# (whose thread count the solver sets).
target_include_directories(${lib} PUBLIC /usr/include/mumps_seq)
target_link_libraries(${lib} PUBLIC dmumps_seq mumps_common_seq pord_seq mpiseq_seq metis openblas gfortran)
# CHOLMOD (SuiteSparse) for symmetric positive definite matrices; SuiteSparse's configuration
# takes the program's allocation functions.
target_include_directories(${lib} PUBLIC /usr/include/suitesparse)
target_link_libraries(${lib} PUBLIC cholmod suitesparseconfig)
