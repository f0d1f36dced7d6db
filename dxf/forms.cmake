set(form_sources SaveCommands.cpp)
