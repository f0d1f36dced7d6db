set(form_sources TranslateFUnit.cpp)
