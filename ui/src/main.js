// The page's entry module. The markup shows the sign-in screen at load; the
// page controller will start from here. Until then the module carries the
// shell's page interface for it.
export { invoke, listen, openFileDialog, onDragDropEvent } from './shell.js';
