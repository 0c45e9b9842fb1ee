// The name a file is shown by: what follows the path's last "/" or "\", or
// the whole path when nothing follows it.
export function baseName(path) {
  const last = path.split(/[/\\]/).at(-1);
  return last === '' ? path : last;
}
