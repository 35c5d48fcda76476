# The run links a weak stand-in for eff_evaluate_row until the effect stage
# lands; from a static archive the linker may take that member first. Linking
# the real definition as an object of the test makes it win. Harmless once
# the stand-in is gone.
target_sources(test_effects PRIVATE ${CMAKE_SOURCE_DIR}/effects/evaluate_row.cpp)
