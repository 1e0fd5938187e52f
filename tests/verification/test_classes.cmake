# Sorts the verification tests once CTest has read the lists of discovered tests. A test's name
# is "Suite.Test", or "Instances/Suite.Test/Case  # GetParam() = ..." for a parameterised one,
# with "san:" in front in the sanitizer variant; the patterns below match from the suite on. `test_threads` is the thread count of the configuration.
#
# Long: every test of test_verification_long and the tests below. A test is long when it took 10 s
# or more in the release build on a busy 8-core machine (about 2-3 s on a quiet core); under the
# sanitizers such a deck runs for minutes, so long tests run in the release half only. They
# start first (COST), so that none of them is left to the end of a run without timing data.
set(long_tests
    # Eighty runs of a coupled column, each family's weight: the sanitizer half weighs the coupled
    # families in their own suites' columns.
    "BodyForces\\.ACoupledColumnWeighsItsMixture"
    "ClayModelAvhp\\.OedometricRateEffect"
    "ConstraintsThroughTheProgram\\.ExplicitBlocksStayStable"
    "ExplicitContact\\.BlockDroppedOnTheBaseAndRestingOnItPerDiscretisation"
    "ExplicitContact\\.DroppedTetrahedraGainNoEnergyPerDiscretisation"
    "ContactTilted\\.DroppedBlockGainsNoEnergyAndNoSidewaysMomentum"
    "ContactDynamicStart\\.InitialAccelerationsOfABlockOnTheContact"
    "ContactTilted\\.PressedBlockNeedsNoSidewaysHold"
    "ContactLineOrder\\.ElementLinesInAnyOrderGiveOneAnswer"
    "ContactStressSums\\.WrittenContactStressesIntegrateToTheReactions"
    "EquilibriumAcceptance\\.LoadsRampedJustPastCollapseAreNeverCarried"
    "Examples\\.RunToTheEnd/(hca_foundation|restart_first|footing_contact|strip_consolidation) "
    "ExampleResults\\.(RestartedRun|FootingPressedThroughContact|StripLoadOnCamClay)"
    "IsaSandDeck\\.DrainedTriaxial"
    "SandHypoplasticityDeck\\.DrainedTriaxial.*/hypo_isa "
    "LinearSolvers\\.SelfWeightCubeInIncrements"
    "RunFaults\\.SigtermSweptOverTheFirstIncrementOfACube"
    "ModelPeriphery\\.TheLogsStorageEstimate"
    "ClayModel\\..*/(AVHP|AVISA) "
    "ConeModels\\."
    "SaturatedUp\\.(OnePointTypes|TerzaghiConsolidation|TerzaghiOnSquare|MiniTypesCarryTheHighPermeabilityWave)"
    "SoilModels\\.(MohrCoulombStripFooting|StrengthReduction|AStaticStepRepeating)"
    "InfiniteSlope\\."
    "PlaneStrainSlice\\."
    "UnsaturatedUp\\.(SaturatedColumnConsolidates|EveryIncrementStoresItsInflowWhateverTheStepKind)"
    "CompressionWave\\.ArrivesAtTheClosedFormSpeed"
    # Twenty runs of small meshes of the stabilised types, turned and mirrored.
    "ModelInvariance\\.StabilisedCoupledTypesOnTurnedAndMirroredMeshes"
    # Three runs of one element per soil model: the release suite keeps MCC and the back-strain
    # variant of BARODESY unlabelled.
    "ModelInvariance\\.TurnedAxesAndHalvedIncrements/(linear_elasticity|barotropic_elasticity|unsaturated_elasticity|mohr_coulomb|drucker_prager|lade_duncan|matsuoka_nakai|matsuoka_nakai_2|neo_hooke|hypoplasticity|modified_cam_clay|barodesy|isa_sand|sanisand|sanisand_2|sanisand_f|sanisand_f_zyl|sanisand_msf|hypo_isa|avisa|avisa_2022|avhp|hypoplasticity_clay|barodesy_clay|hypoplasticity_swelling|hypoplasticity_unsat|hca_hypoplasticity|hca_sanisand|hca_sanisand_2|hca_linear_elasticity|hca_clay_avhp|hca_clay_avisa|hca_clay_mcc) ")
# Threaded: the tests that run the program on several threads (test_threads() in
# run_support.h). Each reserves `test_threads` cores (PROCESSORS) and gives the program as many
# threads (RADIDE_TEST_THREADS); every other test gets RADIDE_TEST_THREADS=1, with which
# test_threads() fails the test, so that a threaded test missing here shows.
set(threaded_tests
    "MemoryLimit\\.ThreadsOfTheSolverKeepToTheAddressSpaceLeft"
    "RunFaults\\.(SigtermAtEachPhase|SigtermSwept|ARunStoppedInItsFirstIncrement)"
    "BadInputDeck\\.UnrestrainedModel"
    "ConstantStress\\.UniformTension"
    "SaturatedUp\\.CamClayPatchWithoutItsBaseSupport"
    "ConstraintsThroughTheProgram\\."
    "ContactBlocks\\.(PressedBlocks|CoulombFriction|BlockOnASlope)"
    "ContactFriction\\.(PushBelow|PrescribedSlide|SlideFree|ObliqueSlide|SlideAcross|LongSlide|RadialSlide|RestartMidSlide|SlideWithPoreWater|StripFooting)"
    "ContactHertz\\."
    "ContactStressSums\\."
    "ContactInterfaceLaws\\.(PlaneSlide|HighCycle|Sanisand|Slide|Solid)"
    "ContactPoreWater\\."
    "ContactResting\\.(UpperBlock|SegmentContact|Axisymmetric|OtherSolid|RefineOnFaces|FrictionHolds|BlockOn|LiftedBlock|Tetrahedral)"
    "(Examples|ExampleResults)\\."
    "ExplicitFreeBody\\.(InstanceIntegratedImplicitly|SupportedColumnIntegratedImplicitly)"
    "FactorisationSymmetry\\.ElasticColumn"
    "LinearSolvers\\."
    "ModelPeriphery\\.(Colouring|TheLogsStorageEstimate|FluctuationField)"
    "SanisandTriaxial\\.(UndrainedCyclicTestOfAnAxisymmetric|StressControlled|ALiquefyingUpCube)"
    "StopCauses\\.OneElementRampedPastItsStrength")

function(radide_matches name patterns result)
  set(${result} FALSE PARENT_SCOPE)
  foreach(pattern IN LISTS patterns)
    if(name MATCHES "^(san:)?([A-Za-z0-9_]+/)?${pattern}")
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

foreach(program test_verification test_verification_long test_verification-san)
  foreach(name IN LISTS ${program}_TESTS)
    radide_matches("${name}" "${long_tests}" long)
    if(long OR program STREQUAL "test_verification_long")
      set(labels "verification;long")
      if(name MATCHES "^san:")
        set(labels "verification;sanitizers;long")
      endif()
      set_tests_properties("${name}" PROPERTIES LABELS "${labels}" COST 100)
    endif()
    radide_matches("${name}" "${threaded_tests}" threaded)
    if(threaded)
      set_tests_properties("${name}" PROPERTIES PROCESSORS ${test_threads} ENVIRONMENT RADIDE_TEST_THREADS=${test_threads})
    else()
      set_tests_properties("${name}" PROPERTIES ENVIRONMENT RADIDE_TEST_THREADS=1)
    endif()
  endforeach()
endforeach()
