# The groups of source files that compile as one unit each (pel_unity_group,
# cmake/PelTargets.cmake): files of one folder, at most ten a group, no two
# of which keep a name of their own (anonymous namespace, static) that the
# other keeps too. A file in no group, such as one added since, compiles
# alone. A name that comes to clash within a group stops the build with a
# redefinition: give one of the two a name of its own, or move the file to
# another group.
pel_unity_group(pel_device
  device/ConfinedFiles.cpp device/DeviceShell.cpp device/DeviceSystem.cpp device/DisplayDriver.cpp
  device/FrameRotation.cpp device/GlesLoader.cpp device/HalDisplay.cpp device/InputPanel.cpp
  device/KeyNames.cpp device/MessageBox.cpp)
pel_unity_group(pel_device
  device/PauseClock.cpp device/PauseScreen.cpp device/TimerService.cpp)
pel_unity_group(pel_foundation
  foundation/Allocation.cpp foundation/ByteStream.cpp foundation/Calendar.cpp
  foundation/ChunkedBlocks.cpp foundation/Crc32.cpp foundation/Decompressor.cpp
  foundation/EngineString.cpp foundation/GameHeap.cpp foundation/GlobalConstants.cpp
  foundation/LoadSwitches.cpp)
pel_unity_group(pel_foundation
  foundation/Primes.cpp foundation/PurgeableCache.cpp foundation/Random.cpp
  foundation/ScriptActorList.cpp foundation/StoredString.cpp)
pel_unity_group(pel_sprite
  sprite/GxBevelElement.cpp sprite/GxBinaryDataResource.cpp sprite/GxBlitters.cpp
  sprite/GxBoundsGrid.cpp sprite/GxBox.cpp sprite/GxBoxResource.cpp sprite/GxCanvas.cpp
  sprite/GxCanvasResource.cpp sprite/GxChildGrid.cpp sprite/GxCollisionBits.cpp)
pel_unity_group(pel_sprite
  sprite/GxCanvasPixels.cpp sprite/GxColorXform.cpp sprite/GxDirtyRects.cpp sprite/GxEmptyImage.cpp
  sprite/GxEventDispatcher.cpp sprite/GxGlRenderer.cpp sprite/GxNode.cpp sprite/GxNodeTree.cpp
  sprite/GxPaintTarget.cpp sprite/GxRenderEngine.cpp)
pel_unity_group(pel_sprite
  sprite/GxCollision.cpp sprite/GxGlTexture.cpp sprite/GxResource.cpp sprite/GxResourceFactory.cpp
  sprite/GxRowInterpolator.cpp sprite/GxSprite.cpp sprite/GxSpriteAction.cpp
  sprite/GxSpriteResource.cpp sprite/GxSurfaceAccess.cpp sprite/GxTextBlock.cpp)
pel_unity_group(pel_sprite
  sprite/GxFontResource.cpp sprite/GxTextDataResource.cpp sprite/GxTextWidget.cpp sprite/GxVault.cpp
  sprite/GxVaultStream.cpp sprite/GxWidget.cpp)
pel_unity_group(pel_interpreter
  interpreter/compiler/code_flow.cpp interpreter/compiler/commands.cpp
  interpreter/compiler/compile_state.cpp interpreter/compiler/conversions.cpp
  interpreter/compiler/declarations.cpp interpreter/compiler/declarators.cpp
  interpreter/compiler/expressions.cpp interpreter/compiler/function_definition.cpp
  interpreter/compiler/initialisers.cpp interpreter/compiler/load_store.cpp)
pel_unity_group(pel_interpreter
  interpreter/compiler/name_index.cpp interpreter/compiler/operands.cpp
  interpreter/compiler/statements.cpp interpreter/compiler/struct_info.cpp
  interpreter/compiler/struct_specifiers.cpp interpreter/compiler/symbol_table.cpp
  interpreter/compiler/tokens.cpp interpreter/compiler/type_check.cpp)
pel_unity_group(pel_interpreter
  interpreter/driver/compile_driver.cpp interpreter/driver/environment.cpp
  interpreter/driver/interpreter_commands.cpp interpreter/driver/script_errors.cpp)
pel_unity_group(pel_interpreter
  interpreter/library/exact_decimal.cpp interpreter/library/file_table.cpp
  interpreter/library/format_input.cpp interpreter/library/format_output.cpp
  interpreter/library/library_prelude.cpp interpreter/library/math_library.cpp
  interpreter/library/number_conversion.cpp interpreter/library/script_pointer.cpp
  interpreter/library/stdio_library.cpp interpreter/library/string_library.cpp)
pel_unity_group(pel_interpreter
  interpreter/machine/code.cpp interpreter/machine/code_check.cpp
  interpreter/machine/frame_blocks.cpp interpreter/machine/fuse.cpp
  interpreter/machine/machine_state.cpp interpreter/machine/run_limit.cpp
  interpreter/machine/script_access.cpp interpreter/machine/store_loop.cpp
  interpreter/machine/vm.cpp)
pel_unity_group(pel_interpreter
  interpreter/memory/compile_memory.cpp interpreter/memory/script_handles.cpp
  interpreter/memory/script_space.cpp interpreter/memory/stack_room.cpp
  interpreter/memory/tracked_allocator.cpp)
pel_unity_group(pel_interpreter
  interpreter/text/clean_text.cpp interpreter/text/lexer.cpp interpreter/text/preproc_expr.cpp
  interpreter/text/source_table.cpp)
pel_unity_group(pel_player
  actions/ActionActors.cpp actions/ActionDispatch.cpp actions/ActionExecutor.cpp
  actions/ActionPending.cpp actions/ActionPorts.cpp actions/ActionRecord.cpp
  actions/ActionServices.cpp actions/ActionTimers.cpp actions/ActorPairSet.cpp
  actions/BroadPhase.cpp)
pel_unity_group(pel_player
  actions/ActionFunctions.cpp actions/ActionSet.cpp actions/Collisions.cpp actions/FibonacciHeap.cpp
  actions/KeyState.cpp actions/Obstacle.cpp actions/ObstacleMerge.cpp actions/PathFinder.cpp
  actions/PathFinderSearch.cpp actions/PathGeometry.cpp)
pel_unity_group(pel_player
  actions/PhysicalResponse.cpp actions/PlaceIndex.cpp actions/RTree.cpp)
pel_unity_group(pel_player
  actors/ActivationEventsCanvas.cpp actors/ActivationRegion.cpp actors/ActorActivation.cpp
  actors/ActorCanvas.cpp actors/ActorCanvasDrawing.cpp actors/ActorMoveTo.cpp
  actors/ActorNetwork.cpp actors/ActorPorts.cpp actors/ActorRuntime.cpp actors/ActorServices.cpp)
pel_unity_group(pel_player
  actors/Actor.cpp actors/ActorTick.cpp actors/ActorTimer.cpp actors/AnimationList.cpp
  actors/Axis.cpp actors/DefaultView.cpp actors/MotionPort.cpp actors/Path.cpp actors/PathPoint.cpp
  actors/RectNode.cpp)
pel_unity_group(pel_player
  actors/ActorAnimation.cpp actors/ActorText.cpp actors/ScenePort.cpp actors/Sequence.cpp)
pel_unity_group(pel_player
  actors/ActorEvents.cpp actors/TileMatrix.cpp)
pel_unity_group(pel_player
  game/ActorRegistry.cpp game/GameClear.cpp game/GameDisplay.cpp game/GameEngine.cpp
  game/GameEvents.cpp game/GameFileReader.cpp game/GamePaths.cpp game/GameServices.cpp
  game/GameStart.cpp game/GameTick.cpp)
pel_unity_group(pel_player
  game/GameVariable.cpp game/GameView.cpp game/GameWorkers.cpp game/MediaLoader.cpp
  game/MouseCursor.cpp game/MusicPlayer.cpp game/NetEvent.cpp game/OldGameFileReader.cpp
  game/PackageOpener.cpp game/PackedFileStreams.cpp)
pel_unity_group(pel_player
  game/PendingActorOps.cpp game/PlayerMain.cpp game/PlayerServices.cpp game/SavedVariables.cpp
  game/SoundPlayer.cpp)
pel_unity_group(pel_player
  network/AddressTree.cpp network/BitStream.cpp network/HuffmanCodeTable.cpp
  network/HuffmanStringCoder.cpp network/MillisecondClock.cpp network/NetworkEvents.cpp
  network/NetworkMessages.cpp network/NetworkSession.cpp network/PeerTransport.cpp
  network/SessionStrings.cpp)
pel_unity_group(pel_player
  network/NetworkState.cpp network/StringTable.cpp)
pel_unity_group(pel_player
  scriptapi/BuiltinSupport.cpp scriptapi/GameApi.cpp scriptapi/GameVariables.cpp
  scriptapi/GlobalCode.cpp scriptapi/Script.cpp scriptapi/ScriptBinding.cpp
  scriptapi/ScriptDriver.cpp scriptapi/ScriptEnginePort.cpp scriptapi/ScriptMessages.cpp
  scriptapi/ScriptPrelude.cpp)
pel_unity_group(pel_player
  scriptapi/MathDrawApi.cpp scriptapi/ScriptServices.cpp)
