set(form_sources TranslateFUnit.cpp WindowTranslation.cpp LanguageCommands.cpp)
