// How the page reads the rejection of a native command. The program's own
// commands reject with the JSON object of their error ({"type", "message",
// and "recoverable" where the kind has it}); the shell itself rejects with a
// bare text (an unknown command, arguments it cannot read).

const nothing = () => ({ message: '', recoverable: false, type: '' });

const text = (value) => (typeof value === 'string' && value !== '' ? value : undefined);

function fromObject(error, fallback) {
  return {
    message: text(error.message) ?? text(error.detail?.message) ?? text(error.detail) ?? fallback,
    recoverable: error.recoverable === true,
    type: typeof error.type === 'string' ? error.type : '',
  };
}

function unquoted(value) {
  return value.replace(/^"/, '').replace(/"$/, '');
}

// Gives {message, recoverable, type} for any rejection value.
export function readError(error) {
  if (error === null || error === undefined) return nothing();
  if (typeof error === 'object') return fromObject(error, '');
  const whole = String(error);
  let parsed = null;
  try {
    parsed = JSON.parse(whole);
  } catch {
    // not JSON: a bare text
  }
  if (parsed === null) return { ...nothing(), message: unquoted(whole) };
  // A JSON string is a quoted text: the user sees it without its quotes.
  if (typeof parsed === 'string') return { ...nothing(), message: parsed };
  if (typeof parsed === 'object') return fromObject(parsed, whole);
  return { ...nothing(), message: whole };
}

export function errorMessage(error) {
  return readError(error).message;
}
