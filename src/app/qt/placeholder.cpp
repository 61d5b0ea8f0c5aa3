// The Qt main window lands here.
namespace qpl {}
