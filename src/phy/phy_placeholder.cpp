// Keeps the phy library non-empty while its modules are written.
namespace phylab {}
