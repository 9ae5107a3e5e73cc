// The main view: the import screen shown once a login is held. Every action is a native
// command; the view turns the user's choices into arguments and the answers into lists,
// counts and status texts.
import {
  invokeApplyMask,
  invokeGetFcDescription,
  invokeGetUploadState,
  invokeOpenFolderDialog,
  invokeSetupMainView,
  invokeUpdateMainView,
  invokeUploadProfiles,
  invokeWaitForUploadEnd,
} from "../bridge";
import { doubleClickTime, viewWasRestarted } from "../desktop";
import { boundContent, boundText, element } from "../dom";
import { signal, untracked, type Scope, type Signal } from "../reactive";
import { idleText, viewRestartedText, type MainViewProps } from "../root_view";
import { AttributeListState, attributeListView, type AttributeItem } from "../widgets/attribute_list_view";
import { cell, checkbox, label, radioButton, textField, tiny } from "../widgets/fields";
import { fileListView, fileTableView } from "../widgets/file_list_view";
import { SelectViewState, selectView } from "../widgets/select_view";
import {
  errorListText,
  fileName,
  kinds,
  maskSpecText,
  readMainViewSetup,
  readMainViewUpdate,
  readMaskResult,
  readUploadState,
  readUploadSummary,
  uploadingText,
  uploadStatus,
  type UploadEnd,
} from "./payloads";
import { planUpload, type UploadArguments } from "./upload";

type Settled = <T>(pending: Promise<T>) => Promise<T>;

// Runs `body` each time `value` is written after now.
function onWrite<T>(scope: Scope, value: Signal<T>, body: () => void): void {
  let first = true;
  scope.effect(() => {
    value.get();
    if (first) {
      first = false;
      return;
    }
    untracked(body);
  });
}

const text = (value: unknown) => String(value);

// What the class, reference system and Pirk selects offer until a set-up has answered.
const loading = (): string[] => ["Loading ..."];
const loadingLists = (): [string[], string[], string[]] => [loading(), loading(), loading()];

// What the status line says once a set-up that follows a failed one has loaded the lists.
export const setUpLoadedText = "Metadata loaded";
// What the view says of the unmatched files after a scan of a chosen folder failed: the scan
// stopped before it had sorted the folder's files, and none of them is matched to a profile.
export const unmatchedUnknownText = "not known: the scan failed";

export function mainView(props: MainViewProps, scope: Scope): Node {
  const status = props.status_message;
  const classNames = signal(loading());
  const srsNames = signal(loading());
  const pirkTexts = signal(loading());
  const classSrsIndexes = signal<number[]>([]);
  const attributeNames = signal(["Define location files first"]);
  const attributeLists = kinds.map(() => signal<AttributeItem[]>([]));
  const fileLists = kinds.map(() => signal<string[]>([]));
  const folder = signal("");
  const masks = kinds.flatMap(() => [signal(""), signal("")]);
  const profileNames = signal<string[]>([]);
  const unmatchedFiles = signal<string[]>([]);
  // False while the unmatched files shown are not what the folder holds: its scan failed.
  const unmatchedKnown = signal(true);
  const nameOrigin = signal(0);
  const gatekind = signal(0);
  const exaggeration = signal(0);
  const marginText = signal("0.05");
  const exaggerationText = signal("1.0");
  const commitMessage = signal("mass profile import");
  const autoCreate = signal(false);
  const addToPirk = signal(false);
  // Kept apart from the status line: other tasks write that line while an upload runs.
  const uploading = signal(false);
  // Folder choices and mask scans under way. Until the newest has shown its outcome, the profiles
  // shown are an earlier scan's, while the native side already holds, or is building, another:
  // an upload then would send profiles the window never showed.
  const scansRunning = signal(0);
  const scanning = () => scansRunning.get() > 0;
  async function whileScanning<T>(work: () => Promise<T>): Promise<T> {
    scansRunning.set(scansRunning.get() + 1);
    try {
      return await work();
    } finally {
      scansRunning.set(scansRunning.get() - 1);
    }
  }

  const classSelect = new SelectViewState(classNames);
  const srsSelect = new SelectViewState(srsNames);
  const pirkSelect = new SelectViewState(pirkTexts);
  const nameAttributeSelect = new SelectViewState(attributeNames);
  const exaggerationAttributeSelect = new SelectViewState(attributeNames);
  const attributeStates = attributeLists.map((list) => new AttributeListState(list));

  const fail = (error: unknown) => status.set(text(error));

  // `offerNames`: whether the location attributes become the names the attribute selects offer.
  // `current`: whether the answer still stands for the native side's state when it arrives.
  async function applyUpdate(settled: Settled, offerNames = true, current = () => true): Promise<void> {
    let answer: unknown;
    try {
      answer = await settled(invokeUpdateMainView());
    } catch (error) {
      if (current()) fail(error);
      return;
    }
    if (!current()) return;
    const update = readMainViewUpdate(answer);
    if (!update.ok) {
      fail(update.error);
      return;
    }
    update.value.fileLists.forEach((files, i) => fileLists[i]!.set(files));
    const names = update.value.attributes[0]!.map((item) => item.name);
    const offered = attributeNames.get();
    if (offerNames && (names.length !== offered.length || names.some((name, i) => name !== offered[i]))) {
      attributeNames.set(names);
    }
    update.value.attributes.forEach((items, i) => attributeLists[i]!.set(items));
  }

  // The native side scans in the order the masks were sent. Only the newest scan's outcome is
  // shown: an older one stands for masks the native side no longer holds, and lists it asks for
  // after a newer scan would show the newer scan's files under the older scan's profiles.
  let newestScan = 0;
  // Whether the newest scan that showed its outcome failed.
  let scanFailed = false;

  // The outcome of a scan: its profiles and unmatched files, and the lists the native side
  // now holds. After a failed scan the attribute selects keep offering the names they had, and
  // with them the attributes the user chose: new names would choose another attribute, whose
  // scan could fail again, and so on.
  async function showScan(
    settled: Settled,
    scan: number,
    outcome: { names: string[]; unmatched: string[]; scanned: boolean },
  ): Promise<void> {
    const current = () => scan === newestScan;
    await applyUpdate(settled, outcome.scanned, current);
    if (!current()) return;
    scanFailed = !outcome.scanned;
    profileNames.set(outcome.names);
    unmatchedFiles.set(outcome.unmatched.map(fileName));
    // Without a folder there is no file to match, and "No entries" says so.
    unmatchedKnown.set(outcome.scanned || folder.get() === "");
  }

  // The masks and attributes as the view shows them, as the native side reads them.
  const shownMasks = () =>
    maskSpecText(
      masks.map((mask) => mask.get()),
      nameOrigin.get() === 1 ? nameAttributeSelect.selected.get() : null,
      exaggeration.get() === 2 ? exaggerationAttributeSelect.selected.get() : null,
    );
  // The masks last sent: the native side keeps them whatever their scan finds. A restarted view
  // meets a native side that has forgotten its masks, as this view's empty ones stand for.
  let sentMasks = viewWasRestarted() ? shownMasks() : null;

  // Sends the masks the view shows and shows their scan; true when the scan succeeded and is
  // still the newest.
  const applyMasks = (settled: Settled): Promise<boolean> => whileScanning(() => scanAndShow(settled));
  async function scanAndShow(settled: Settled): Promise<boolean> {
    const scan = ++newestScan;
    const maskRequest = shownMasks();
    sentMasks = maskRequest;
    let answer: unknown;
    try {
      answer = await settled(invokeApplyMask(maskRequest));
    } catch (error) {
      if (scan !== newestScan) return false;
      fail(error);
      // A scan that failed leaves the native side without profiles; the view shows that too.
      await showScan(settled, scan, { names: [], unmatched: [], scanned: false });
      return false;
    }
    if (scan !== newestScan) return false;
    const result = readMaskResult(answer);
    if (!result.ok) {
      fail(result.error);
      return false;
    }
    status.set("Mask applied");
    const { profileNames: names, unmatchedFiles: unmatched } = result.value;
    await showScan(settled, scan, { names, unmatched, scanned: true });
    return scan === newestScan;
  }

  const maskTask = () =>
    scope.task(async (settled) => {
      await applyMasks(settled);
    });

  // Whether a set-up has answered, and why the last one failed: the view keeps that reason in
  // sight, whatever the status line shows later, and offers to log in again (another server,
  // another user).
  let setUpAnswered = false;
  const setUpFailure = signal<string | null>(null);
  const showLists = ([classes, systems, pirk]: [string[], string[], string[]]) => {
    classNames.set(classes);
    srsNames.set(systems);
    pirkTexts.set(pirk);
  };

  const setupTask = () =>
    scope.task(async (settled) => {
      // Nothing loaded yet and the last try failed: the selects say that loading runs again.
      if (!setUpAnswered && untracked(() => setUpFailure.get()) !== null) showLists(loadingLists());
      let setup: ReturnType<typeof readMainViewSetup>;
      try {
        setup = readMainViewSetup(await settled(invokeSetupMainView()));
      } catch (error) {
        setup = { ok: false, error: text(error) };
      }
      if (!setup.ok) {
        // The status line keeps the reason, which names the call that failed: a description
        // call now would only replace it with its own "No userdata retrieved". The native side
        // keeps what an earlier set-up loaded; without one, nothing is loading any more.
        fail(setup.error);
        if (!setUpAnswered) {
          showLists([[], [], []]);
          classSrsIndexes.set([]);
        }
        setUpFailure.set(setup.error);
        return;
      }
      setUpAnswered = true;
      // The status line that still says why the last set-up failed says now that this one
      // loaded; a later text, a scan's failure say, stays.
      const failure = untracked(() => setUpFailure.get());
      if (failure !== null && untracked(() => status.get()) === failure) status.set(setUpLoadedText);
      setUpFailure.set(null);
      showLists([setup.value.classNames, setup.value.srsNames, setup.value.pirkTexts]);
      classSrsIndexes.set(setup.value.classSrsIndexes);
      await settled(invokeGetFcDescription(0)).catch(fail);
    });

  const classChangeTask = () =>
    scope.task(async (settled) => {
      await settled(invokeGetFcDescription(classSelect.selected_index.get())).catch(() => undefined);
      // After a failed scan the lists are empty, and the attribute selects keep their names, as
      // after the scan itself: the names a class change would offer would scan again.
      await applyUpdate(settled, !scanFailed);
    });

  // The native side scans the chosen folder before it answers; the masks' scan that follows
  // counts as running before this one ends.
  const folderTask = () =>
    scope.task((settled) =>
      whileScanning(async () => {
        let chosen: unknown;
        try {
          chosen = JSON.parse(text(await settled(invokeOpenFolderDialog())));
        } catch (error) {
          fail(error instanceof Error ? error.message : error);
          return;
        }
        // The native side now holds this folder, or none after a cancelled dialog; the masks'
        // scan then shows what it finds there, or why it found nothing.
        folder.set(typeof chosen === "string" ? chosen : "");
        // The last upload's errors belong to the folder it uploaded.
        props.upload_errors.set([]);
        maskTask();
      }),
    );

  const applyClassSrs = () => {
    const srsIndex = classSrsIndexes.get()[classSelect.selected_index.get()];
    if (srsIndex === undefined || srsIndex < 0 || srsIndex >= srsNames.get().length) return;
    srsSelect.choose(srsIndex);
  };

  // When the last upload started: a small folder uploads faster than a double-click ends, so
  // the button alone cannot stop the second click.
  let lastUploadStart = Number.NEGATIVE_INFINITY;
  const uploadPlan = () =>
    planUpload({
      srsIndex: srsSelect.selected_index.get(),
      commitMessage: commitMessage.get(),
      attributeLists: attributeLists.map((list) => list.get()),
      autoCreate: autoCreate.get(),
      addToPirk: addToPirk.get(),
      pirkIndex: pirkSelect.selected_index.get(),
      gatekind: gatekind.get(),
      marginText: marginText.get(),
      exaggeration: exaggeration.get(),
      exaggerationText: exaggerationText.get(),
    });
  // Shows how an upload ended, after `notice` when one is given, then the class as the upload left
  // it: it may have created attributes, which the lists show as after choosing the class.
  function showUploadEnd(ended: UploadEnd, notice?: string): void {
    try {
      showEnd(ended, (line) => status.set(notice === undefined ? line : `${notice} ${line}`));
    } finally {
      classChangeTask();
    }
  }
  function showEnd(ended: UploadEnd, say: (line: string) => void): void {
    if ("err" in ended) {
      say(ended.err);
      return;
    }
    const summary = readUploadSummary(ended.ok);
    if (!summary.ok) {
      say(summary.error);
      return;
    }
    say(uploadStatus(summary.value));
    console.info(`Uploaded errors: ${errorListText(summary.value.errors)}`);
    props.upload_errors.set(summary.value.errors);
  }

  async function sendUpload(settled: Settled, args: UploadArguments): Promise<void> {
    let ended: UploadEnd;
    try {
      ended = {
        ok: await settled(
          invokeUploadProfiles(
            args.selectedSrsIndex,
            args.commitMessage,
            args.selectedAttributes,
            args.autoCreateAttributes,
            args.linkToPirk,
            args.gatekind,
            args.fixedExaggerationValue,
          ),
        ),
      };
    } catch (error) {
      ended = { err: text(error) };
    }
    showUploadEnd(ended);
  }

  // A page loaded anew meets the upload its predecessor started, which the native side still
  // runs: it shows that one runs, and how it ends, as the page that started it would have. The end
  // of an upload that ended before this page loaded is shown at once, beside the word of the
  // restart: the page before may have died before it showed that end, or after.
  const followUploadTask = () =>
    scope.task(async (settled) => {
      let state = readUploadState(await settled(invokeGetUploadState()).catch(() => null));
      let notice: string | undefined = viewRestartedText;
      if (state?.running) {
        uploading.set(true);
        status.set(uploadingText);
        notice = undefined;
        try {
          state = readUploadState(await settled(invokeWaitForUploadEnd()).catch(() => null));
        } finally {
          uploading.set(false);
        }
      }
      if (state?.ended) showUploadEnd(state.ended, notice);
    });

  const upload = (event: MouseEvent) => {
    const now = performance.now();
    if (uploading.get() || scanning() || event.detail > 1 || now - lastUploadStart < doubleClickTime()) return;
    status.set(uploadingText);
    props.upload_errors.set([]);
    const checked = uploadPlan();
    if (!checked.ok) {
      status.set(checked.status);
      return;
    }
    lastUploadStart = now;
    uploading.set(true);
    scope.task(async (settled) => {
      try {
        // Masks typed but not applied are what the window shows: they are applied first, and the
        // upload sends what their scan found, or nothing when the scan failed.
        if (shownMasks() !== sentMasks) {
          if (!(await applyMasks(settled))) return;
          status.set(uploadingText);
        }
        // Planned anew: the attribute lists are now those of the scan the upload sends.
        const plan = uploadPlan();
        if (!plan.ok) {
          status.set(plan.status);
          return;
        }
        await sendUpload(settled, plan.args);
      } finally {
        uploading.set(false);
      }
    });
  };

  const button = (caption: string, action: () => void, attributes: Record<string, string> = {}) => {
    const node = element("button", attributes, caption);
    node.addEventListener("click", action);
    return node;
  };
  const maskField = (index: number) => {
    const input = textField(scope, masks[index]!, { spellcheck: "false" });
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter" && !event.isComposing) maskTask();
    });
    return cell({}, input);
  };
  const maskRow = (title: string, index: number, withName: () => boolean) => {
    const row = element("tr", {}, tiny(title), maskField(index * 2));
    const nameCell = tiny("{profile_name}");
    const suffix = maskField(index * 2 + 1);
    const extension = tiny(".shp");
    scope.effect(() => {
      const shown = withName();
      untracked(() => row.replaceChildren(row.firstChild!, row.children[1]!, ...(shown ? [nameCell] : []), suffix, extension));
    });
    return row;
  };

  // 3: class and reference system.
  const metadata = element(
    "div",
    { class: "section" },
    "Feature Class: ",
    selectView(classSelect, scope),
    "SRS of Profile(s): ",
    selectView(srsSelect, scope),
    button("Apply Class SRS", applyClassSrs),
  );

  // 5: folder and unmatched files.
  const unmatchedView = element("span");
  boundContent(
    scope,
    unmatchedView,
    () => unmatchedKnown.get(),
    (known, inner) => (known ? fileTableView(inner, unmatchedFiles) : document.createTextNode(unmatchedUnknownText)),
  );
  const selection = element(
    "div",
    { class: "section" },
    button("Select folder", folderTask),
    ": ",
    boundText(scope, () => folder.get()),
    element("div", {}, "Unmatched files: ", unmatchedView),
  );

  // 7: masks.
  const nameSourceRow = element(
    "tr",
    {},
    cell({}, "Source of profile names: "),
    cell({}, radioButton(scope, "name_origin", "filename", 0, nameOrigin), label("filename", "From Filename")),
    cell({}, radioButton(scope, "name_origin", "attribute", 1, nameOrigin), label("attribute", "From Attribute")),
  );
  const nameSelectCell = element("td");
  boundContent(
    scope,
    nameSelectCell,
    () => nameOrigin.get() === 1,
    (shown, inner) => (shown ? selectView(nameAttributeSelect, inner) : document.createComment("from filename")),
  );
  scope.effect(() => {
    const shown = nameOrigin.get() === 1;
    untracked(() => (shown ? nameSourceRow.append(nameSelectCell) : nameSelectCell.remove()));
  });
  // Shown once location files were found, and also while they hold text: a mask whose scan
  // failed (it does not compile, say) leaves no location files, and must stay in reach to be put
  // right, for it is sent with every scan.
  const otherMasksShown = signal(false);
  scope.effect(() => {
    const shown = fileLists[0]!.get().length > 0 || masks.slice(2).some((mask) => mask.get() !== "");
    // Written only when it changes: the fields are built anew on every write, and typing would
    // lose its field.
    if (shown !== untracked(() => otherMasksShown.get())) otherMasksShown.set(shown);
  });
  const otherMasks = element("span");
  boundContent(
    scope,
    otherMasks,
    () => otherMasksShown.get(),
    (shown) =>
      shown
        ? element(
            "table",
            { class: "wide_table" },
            maskRow("Horizon Lines:", 1, () => true),
            maskRow("Fault Lines:", 2, () => true),
            maskRow("Misc Lines:", 3, () => true),
          )
        : document.createComment("no location files"),
  );
  const mask = element(
    "div",
    { class: "section" },
    element("table", {}, nameSourceRow),
    element("table", { class: "wide_table" }, maskRow("Location Lines:", 0, () => nameOrigin.get() === 0)),
    otherMasks,
    button("Apply mask", maskTask),
    element(
      "div",
      {},
      "Profile names (",
      boundText(scope, () => String(profileNames.get().length)),
      "): ",
      fileTableView(scope, profileNames),
    ),
  );

  // 9: files and attributes per kind.
  const results = element(
    "div",
    { class: "wrapper section" },
    element(
      "table",
      { class: "wide_table" },
      ...kinds.map((kind, i) =>
        element(
          "tr",
          {},
          tiny(`${kind} Lines (`, boundText(scope, () => String(fileLists[i]!.get().length)), "): "),
          tiny(fileListView(scope, fileLists[i]!)),
          cell({}, attributeListView(attributeStates[i]!, scope)),
        ),
      ),
    ),
  );

  // 11: the upload.
  const marginField = textField(scope, marginText, { type: "number", step: "0.05", min: "0", max: "1" });
  scope.effect(() => {
    marginField.disabled = gatekind.get() === 1;
  });
  const exaggerationField = textField(scope, exaggerationText, { type: "number", step: "0.5" });
  scope.effect(() => {
    exaggerationField.disabled = exaggeration.get() !== 1;
  });
  const exaggerationSelectCell = element("td");
  boundContent(
    scope,
    exaggerationSelectCell,
    () => exaggeration.get() === 2,
    (shown, inner) => (shown ? selectView(exaggerationAttributeSelect, inner) : document.createComment("no attribute")),
  );
  const exaggerationAttributeRow = element(
    "tr",
    {},
    cell({}, radioButton(scope, "exaggeration", "exaggeration_attribute", 2, exaggeration)),
    cell({}, label("exaggeration_attribute", "Read exaggeration value from attribute")),
  );
  scope.effect(() => {
    const shown = exaggeration.get() === 2;
    untracked(() => (shown ? exaggerationAttributeRow.append(exaggerationSelectCell) : exaggerationSelectCell.remove()));
  });
  const pirkSelectCell = element("td");
  boundContent(
    scope,
    pirkSelectCell,
    () => addToPirk.get(),
    (shown, inner) => (shown ? selectView(pirkSelect, inner) : document.createComment("no pirk link")),
  );
  const pirkRow = element("tr", {}, cell({}, checkbox(scope, addToPirk)), cell({}, "Add to Pirk tree"));
  scope.effect(() => {
    const shown = addToPirk.get();
    untracked(() => (shown ? pirkRow.append(pirkSelectCell) : pirkSelectCell.remove()));
  });
  const uploadButton = element(
    "button",
    {},
    "Upload ",
    boundText(scope, () => String(profileNames.get().length)),
    " Profiles",
  );
  uploadButton.addEventListener("click", upload);
  scope.effect(() => {
    uploadButton.toggleAttribute("disabled", uploading.get() || scanning());
  });
  const finalUpload = element(
    "div",
    { class: "section" },
    element("div", {}, "Commit Message: ", textField(scope, commitMessage)),
    element(
      "div",
      {},
      element(
        "table",
        {},
        element("tr", {}, cell({}, "Line Checking")),
        element(
          "tr",
          {},
          cell({}, radioButton(scope, "gatekind", "gatekind_cutoff", 0, gatekind)),
          cell({}, label("gatekind_cutoff", "Within margin and cutoff")),
          cell({}, marginField),
        ),
        element(
          "tr",
          {},
          cell({}, radioButton(scope, "gatekind", "gatekind_scale", 1, gatekind)),
          cell({}, label("gatekind_scale", "Accept all and scale to fit")),
        ),
      ),
    ),
    element(
      "div",
      {},
      element(
        "table",
        {},
        element("tr", {}, cell({}, "Profile Exaggeration")),
        element(
          "tr",
          {},
          cell({}, radioButton(scope, "exaggeration", "exaggeration_default", 0, exaggeration)),
          cell({}, label("exaggeration_default", "No exaggeration required")),
        ),
        element(
          "tr",
          {},
          cell({}, radioButton(scope, "exaggeration", "exaggeration_manual", 1, exaggeration)),
          cell({}, label("exaggeration_manual", "Provide custom value for exaggeration")),
          cell({}, exaggerationField),
        ),
        exaggerationAttributeRow,
      ),
    ),
    element(
      "table",
      {},
      element("tr", {}, cell({}, checkbox(scope, autoCreate)), cell({}, "Auto create missing attributes")),
      pirkRow,
    ),
    element("div", {}, uploadButton),
  );

  const reload = element("span", {}, button("Reload", setupTask));
  const logInAgain = props.log_in_again;
  // The set-up's failure belongs to the login the user leaves: the login form starts idle.
  const logInAgainFrom = (failure: string, leave: () => void) => {
    if (status.get() === failure) status.set(idleText);
    leave();
  };
  boundContent(
    scope,
    reload,
    () => setUpFailure.get(),
    (failure) =>
      failure === null
        ? document.createComment("set up")
        : element(
            "span",
            { class: "set_up_failure" },
            ` ${failure} `,
            ...(logInAgain ? [button("Log in again", () => logInAgainFrom(failure, logInAgain))] : []),
          ),
  );

  const view = element(
    "div",
    {},
    element("div", {}, "Metadata"),
    reload,
    metadata,
    element("div", {}, "Selection"),
    selection,
    element("div", {}, "Mask"),
    mask,
    element("div", {}, "Parsing Results and Attributes"),
    results,
    element("div", {}, "Final Upload"),
    finalUpload,
  );

  // Choices that change what the native side scans or shows.
  onWrite(scope, classSelect.selected_index, classChangeTask);
  onWrite(scope, nameAttributeSelect.selected, maskTask);
  onWrite(scope, exaggeration, maskTask);
  onWrite(scope, exaggerationAttributeSelect.selected, maskTask);

  // A restarted view meets the native side without a folder and with the masks this view starts
  // with: the mask task could only replace the status line's word of the restart with "No folder
  // selected!".
  if (!viewWasRestarted()) maskTask();
  setupTask();
  classChangeTask();
  if (viewWasRestarted()) followUploadTask();
  return view;
}
