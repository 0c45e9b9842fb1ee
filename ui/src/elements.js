// The page's elements the script drives, looked up once by id.
const ids = {
  loginView: 'login-view',
  dropView: 'drop-view',
  loginForm: 'login-form',
  email: 'email',
  password: 'password',
  togglePassword: 'toggle-password',
  signIn: 'sign-in',
  loginError: 'login-error',
  graphSelector: 'graph-selector',
  menuButton: 'menu-button',
  settingsMenu: 'settings-menu',
  aboutButton: 'about-button',
  signOutButton: 'sign-out-button',
  dropZone: 'drop-zone',
  dropIcon: 'drop-icon',
  dropTitle: 'drop-title',
  dropSubtitle: 'drop-subtitle',
  uploadCount: 'upload-count',
  uploadList: 'upload-list',
  statusText: 'status-text',
};

export function findElements(document) {
  const elements = {};
  for (const [key, id] of Object.entries(ids)) {
    const element = document.getElementById(id);
    if (!element) throw new Error(`the page has no #${id}`);
    elements[key] = element;
  }
  return elements;
}
