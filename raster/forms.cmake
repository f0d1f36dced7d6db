set(form_sources PictureCommands.cpp PictureView.cpp ScaleMarking.cpp PainterDevice.cpp ScanCommands.cpp)
