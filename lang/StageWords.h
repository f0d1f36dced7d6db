// The words of a run's stages (the keys of linograph::kProgressStages) in
// the program's German; TranslateText gives them in the interface language.
#pragma once

#include <string_view>

// Empty for a key that names no stage.
std::string_view StageWords(std::string_view stageKey);
