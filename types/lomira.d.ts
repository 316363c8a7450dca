// The pages' view of the native side: the bridge `window.lomira` (injected at document start)
// and the records its commands take and give. Read by TypeScript's checker only.

interface Schedule {
  type: string;
  time?: string;
  days?: number;
  weekly_day?: number;
  hours?: number;
  minutes?: number;
  count?: number;
  remaining_count?: number;
  catch_up?: boolean;
}

// A task's last run as the list shows it.
interface LastRun {
  start: string;
  end?: string;
  exit_code?: number;
  signal?: number;
  duration_ms?: number;
}

// One run on record, as get_task_runs gives it.
interface RunRecord extends LastRun {
  run: string;
  trigger: string;
  mode: string;
  log_offset: number;
  result: string;
}

// A failed scheduled run is run again: up to `count` more times, `delay_sec` apart.
interface Retries {
  count: number;
  delay_sec: number;
}

// The task's options for how its script runs; null (or absent) when not set.
interface RunOptions {
  timeout_sec?: number | null;
  cwd?: string | null;
  env?: Record<string, string> | null;
  retries?: Retries | null;
}

interface Task extends RunOptions {
  id: string;
  name: string;
  command: string;
  category?: string;
  schedule?: Schedule;
  status: string;
  last_run_time?: string;
  next_run_time?: string | null;
  user?: string;
  terminate_command?: string | null;
  terminal_mode?: boolean;
  is_running?: boolean;
  windows_use_powershell?: boolean;
  notify?: string;
  last_result?: string;
  last_run?: LastRun;
  [field: string]: unknown;
}

interface UpdateCheck {
  update_available: boolean;
  force_update?: boolean;
  current_version: string;
  latest_version: string;
  release_notes?: string | null;
  download_url: string;
  download_status?: string;
}

interface UserInfo {
  uuid: string;
  install_time?: string;
  version?: string;
  platform?: string;
  arch?: string;
  [field: string]: unknown;
}

type IdArgs = { id: string };

/** Each command of the native command table: the argument object it reads and its result. */
interface LomiraCommands {
  get_tasks: { args: Record<string, never>; result: Task[] };
  add_task: { args: { task: Task }; result: Task };
  update_task: { args: { id: string; task: Task }; result: Task };
  delete_task: { args: IdArgs; result: unknown };
  toggle_task_status: { args: IdArgs; result: unknown };
  preview_next_run: { args: { schedule: Schedule }; result: string };
  execute_task: { args: IdArgs; result: unknown };
  terminate_task: { args: IdArgs; result: unknown };
  execute_command: { args: { command: string; terminalMode: boolean; usePowershell: boolean }; result: unknown };
  get_task_log: { args: IdArgs; result: string };
  get_task_log_tail: { args: IdArgs; result: { text: string; size: number; omitted: number } };
  get_task_log_since: { args: { id: string; offset: number }; result: { text: string; size: number; omitted: number } };
  get_task_runs: { args: { id: string; limit: number }; result: RunRecord[] };
  clear_task_log: { args: IdArgs; result: unknown };
  export_tasks: { args: { filePath: string }; result: unknown };
  export_selected_tasks: { args: { filePath: string; taskIds: string[] }; result: unknown };
  import_tasks: { args: { filePath: string }; result: Task[] };
  greet: { args: { name: string }; result: string };
  get_user_info: { args: Record<string, never>; result: UserInfo };
  update_user_version: { args: { version: string }; result: unknown };
  get_app_info: { args: Record<string, never>; result: { name: string; version: string; description: string } };
  check_update: { args: Record<string, never>; result: UpdateCheck };
  download_app_update: { args: { downloadUrl: string }; result: string };
  install_app_update: { args: { updatePath: string; autoRestart: boolean }; result: unknown };
  get_autostart: { args: Record<string, never>; result: { enabled: boolean } };
  set_autostart: { args: { enabled: boolean }; result: { enabled: boolean } };
}

type CommandName = keyof LomiraCommands;

interface FileFilter { name: string; extensions: string[] }

interface LomiraBridge {
  /** Resolves with the command's JSON result, or rejects with the error text itself. */
  invoke<K extends CommandName>(command: K, args?: LomiraCommands[K]['args']): Promise<LomiraCommands[K]['result']>;
  dialog: {
    message(text: string, options?: { title?: string; kind?: string }): Promise<void>;
    confirm(text: string, options?: { title?: string; kind?: string; okLabel?: string; cancelLabel?: string }): Promise<boolean>;
    open(options?: { filters?: FileFilter[]; defaultPath?: string }): Promise<string | string[] | null>;
    save(options?: { filters?: FileFilter[]; defaultPath?: string }): Promise<string | null>;
  };
  settings: { feedbackContact: string; taskUser: string };
  on(name: 'tasks-changed', listener: () => void): () => void;
  on(name: 'scheduler', listener: (pass: SchedulerPass) => void): () => void;
  on(name: 'run', listener: (event: { id: string; run: RunRecord }) => void): () => void;
  window: {
    label: string;
    create(label: string, options: {
      url: string; title?: string; width?: number; height?: number; resizable?: boolean; center?: boolean;
    }): Promise<unknown>;
    getByLabel(label: string): Promise<unknown>;
    setFocus(label: string): Promise<unknown>;
  };
}

interface SchedulerEntry {
  id: string;
  action: string;
  why?: string;
  occurrence?: string;
  next?: string;
  result?: string;
  failed?: boolean;
}

interface SchedulerPass {
  time: string;
  entries?: SchedulerEntry[];
  saveError?: string;
  wakeAt?: string;
}

interface Window {
  readonly lomira: LomiraBridge;
}
