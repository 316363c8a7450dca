// Page scheduler: holds the task source until scheduling is started.
export class TaskScheduler {
  constructor(loadTasks) {
    this.loadTasks = loadTasks;
  }
}
