set(form_sources PictureCommands.cpp PictureView.cpp ScanCommands.cpp)
