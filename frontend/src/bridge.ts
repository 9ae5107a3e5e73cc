// The host-call bridge: each native command as one asynchronous function.
//
// A call travels as a DOM event to the shell's bridge script, which alone can reach
// the native side and is present only in the app's own top-level document. The native
// side answers each call once, with {"ok": value} or {"err": text}; a rejected call's
// value is the native error text, unchanged.

export const invokeEvent = "quenby:invoke";
export const replyEvent = "quenby:reply";

type Reply = { id: number; ok?: unknown; err?: string };
type Pending = { resolve(value: unknown): void; reject(reason: string): void };

const pending = new Map<number, Pending>();
let nextId = 1;
let listening = false;

function listen(): void {
  if (listening) return;
  listening = true;
  document.addEventListener(replyEvent, (event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    if (typeof detail !== "string") return;
    let reply: Reply;
    try {
      reply = JSON.parse(detail) as Reply;
    } catch {
      return;
    }
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (typeof reply.err === "string") call.reject(reply.err);
    else call.resolve(reply.ok);
  });
}

// Leaves out every member whose value is absent, so the native side reads it as none.
export function argumentRecord(members: Record<string, unknown>): Record<string, unknown> {
  const record: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(members)) {
    if (value !== undefined && value !== null) record[key] = value;
  }
  return record;
}

export function invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
  listen();
  const id = nextId++;
  return new Promise<unknown>((resolve, reject) => {
    pending.set(id, { resolve, reject });
    const detail = JSON.stringify({ id, command, args: argumentRecord(args) });
    document.dispatchEvent(new CustomEvent(invokeEvent, { detail }));
  });
}

export const invokeIsLoggedIn = (): Promise<unknown> => invoke("is_logged_in");

export const invokeGetStoreCredentials = (): Promise<unknown> => invoke("get_stored_credentials");

export const invokeOpenFileDialog = (): Promise<unknown> => invoke("open_file_dialog");

export const invokeLogIn = (
  host: string,
  port: number,
  user: string,
  password: string,
  cert_path: string,
  store_password: boolean,
): Promise<unknown> =>
  invoke("log_in", {
    host,
    port,
    user,
    password,
    certPath: cert_path,
    storePassword: store_password,
  });

export const invokeSetupMainView = (): Promise<unknown> => invoke("setup_main_view");

export const invokeGetFcDescription = (selected_fc: number): Promise<unknown> =>
  invoke("get_fc_description", { selectedFc: selected_fc });

export const invokeUpdateMainView = (): Promise<unknown> => invoke("update_main_view");

export const invokeOpenFolderDialog = (): Promise<unknown> => invoke("open_folder_dialog");

export const invokeApplyMask = (new_mask: string): Promise<unknown> =>
  invoke("apply_mask", { newMask: new_mask });

export const invokeUploadProfiles = (
  selected_srs_index: number,
  commit_message: string,
  selected_attributes: string,
  auto_create_attributes: boolean,
  link_to_pirk?: number,
  gatekind?: number,
  fixed_exaggeration_value?: number,
): Promise<unknown> =>
  invoke("upload_profiles", {
    selectedSrsIndex: selected_srs_index,
    commitMessage: commit_message,
    selectedAttributes: selected_attributes,
    autoCreateAttributes: auto_create_attributes,
    linkToPirk: link_to_pirk,
    gatekind,
    fixedExaggerationValue: fixed_exaggeration_value,
  });

export const invokeShowErrorList = (errors: string): Promise<unknown> =>
  invoke("show_error_list", { errors });

// Whether an upload runs, and how the last one ended, until the user starts something new (a scan,
// an upload, a login).
export const invokeGetUploadState = (): Promise<unknown> => invoke("get_upload_state");

// Answered once the running upload has ended, with how it ended.
export const invokeWaitForUploadEnd = (): Promise<unknown> => invoke("wait_for_upload_end");
