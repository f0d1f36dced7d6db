set(form_sources RecognizeCommands.cpp)
