// Reading the port field: an unsigned 16-bit decimal number, digits with an optional leading
// plus sign. The error texts name what is wrong with the text.

export type PortReading = { ok: true; port: number } | { ok: false; error: string };

export function readPort(text: string): PortReading {
  if (text === "") return { ok: false, error: "cannot parse integer from empty string" };
  const digits = text.startsWith("+") ? text.slice(1) : text;
  if (!/^[0-9]+$/.test(digits)) return { ok: false, error: "invalid digit found in string" };
  const port = Number(digits);
  if (port > 65535) return { ok: false, error: "number too large to fit in target type" };
  return { ok: true, port };
}

export const invalidPortText = (error: string) => `Invalid port: ${error}`;
