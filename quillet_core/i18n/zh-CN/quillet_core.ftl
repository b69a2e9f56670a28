# Core
core_similarity_original = 原图
core_similarity_very_high = 非常高
core_similarity_high = 高
core_similarity_medium = 中
core_similarity_small = 低
core_similarity_very_small = 非常低
core_similarity_minimal = 最低

core_cannot_open_dir = 无法打开文件夹 {$dir}，原因：{$reason}
core_cannot_read_entry_dir = 无法读取文件夹 {$dir} 中的条目，原因：{$reason}
core_cannot_read_metadata_dir = 无法读取文件夹 {$dir} 中的元数据，原因：{$reason}
core_cannot_read_metadata_file = 无法读取文件 {$file} 的元数据，原因：{$reason}
core_file_modified_before_epoch = 文件 {$name} 的修改时间似乎早于 Unix 纪元
core_folder_modified_before_epoch = 文件夹 {$name} 的修改时间似乎早于 Unix 纪元
core_file_no_modification_date = 无法获取文件 {$name} 的修改日期，原因：{$reason}
core_folder_no_modification_date = 无法获取文件夹 {$name} 的修改日期，原因：{$reason}
core_unknown_directory_entry = 未知类型的文件夹条目“{ $path }”
core_invalid_symlink_infinite_recursion = 无限递归
core_invalid_symlink_non_existent_destination = 目标文件不存在

core_cannot_start_scan_no_included_paths = 无法开始扫描，因为没有包含的路径
core_skip_exist_check_all_included_paths_nonexistent = 无法开始扫描，因为所有包含的路径都不存在
core_missing_no_chosen_included_path = 未选择有效的包含路径（排除的路径可能排除了所有包含的路径）
core_reference_included_paths_same = 无法开始扫描：所有有效的包含路径同时也是参考路径，请检查或停用参考路径
core_path_must_exists = 提供的路径必须存在，已忽略 { $path }
core_must_be_directory_or_file = 提供的路径必须指向有效的文件夹或文件，已忽略 { $path }
core_needs_allowed_extensions_limited_by_tool = 无法开始扫描：此工具可用的全部扩展名（{ $extensions }）均被排除
core_needs_allowed_extensions = 无法开始扫描，因为没有剩余的允许扩展名
core_excluded_paths_pointless_slash = 排除 / 没有意义，因为这样不会扫描任何文件
core_paths_unable_to_get_device_id = 无法获取文件夹 { $path } 的设备 ID
core_folder_does_not_exist = 文件夹“{ $path }”不存在
core_path_not_directory = 路径“{ $path }”不是文件夹
core_test_error_for_folder = 文件夹“{ $path }”的测试错误
core_invalid_extension_contains_space = 扩展名“{ $extension }”包含空格，已忽略
core_invalid_extension_contains_dot = 扩展名“{ $extension }”包含点号，已忽略
core_needs_to_set_at_least_one_broken_option = 请至少选择一种要检查的损坏文件类型
core_needs_to_set_at_least_one_bad_name_option = 请至少选择一条要检查的错误名称规则
core_no_similarity_method_selected = 请至少选择一种相似度方法

core_cannot_create_or_open_cache_file = 无法创建或打开缓存文件“{ $file }”，原因：{ $reason }
core_failed_to_load_data_from_cache = 无法从缓存文件 { $file } 加载数据，原因：{ $reason }
core_failed_to_load_data_from_json_cache = 无法从 JSON 缓存文件 { $file } 加载数据，原因：{ $reason }
core_failed_to_write_data_to_cache = 无法向缓存文件“{ $file }”写入数据，原因：{ $reason }
core_properly_saved_cache_entries = 已成功将 { $count } 条缓存记录保存到文件。
core_cannot_create_config_folder = 无法创建配置文件夹“{ $folder }”，原因：{ $reason }
core_cannot_create_cache_folder = 无法创建缓存文件夹“{ $folder }”，原因：{ $reason }
core_cannot_set_config_cache_path = 无法设置配置和缓存路径，将不使用配置和缓存。

core_error_removing = 删除“{ $file }”时出错：{ $error }
core_error_moving_to_trash = 将“{ $file }”移到回收站时出错：{ $error }
core_not_directory_remove = 试图删除的文件夹“{ $path }”不是文件夹
core_cannot_read_directory = 无法读取文件夹“{ $path }”
core_cannot_read_entry_from_directory = 无法读取文件夹“{ $path }”中的条目
core_folder_contains_file_inside = 文件夹“{ $folder }”中包含文件“{ $entry }”

core_messages_limit_reached_characters = 消息超过了 { $limit } 个字符的上限，其余部分已截断
core_messages_limit_reached_lines = 消息超过了 { $limit } 行的上限，其余部分已截断

core_unable_check_hash_of_file = 无法检查文件“{ $file }”的哈希值，原因：{ $reason }
core_error_checking_hash_of_file = 检查文件“{ $file }”的哈希值时出错，原因：{ $reason }
core_error_comparing_fingerprints = 比较指纹时出错，原因：{ $reason }
core_unknown_exif_tag_group = 未知的 EXIF 标签组“{ $group }”
core_image_zero_dimensions = 图像宽度或高度为零“{ $path }”
core_image_open_failed = 无法打开图像文件“{ $path }”：{ $reason }
core_image_too_large = 图像过大（{ $width }x{ $height }），超过支持的 { $max } 像素

core_failed_to_spawn_command = 无法启动命令“{ $command }”，原因：{ $reason }
core_failed_to_check_process_status = 无法检查命令“{ $command }”的状态，原因：{ $reason }
core_failed_to_wait_for_process = 无法等待命令“{ $command }”结束，原因：{ $reason }

core_video_file_does_not_exist = 视频文件“{ $path }”不存在
core_failed_to_read_video_properties = 无法读取视频“{ $file }”的属性，原因：{ $reason }
core_failed_to_get_video_metadata = 无法获取视频“{ $file }”的元数据，原因：{ $reason }
core_failed_to_get_video_codec = 无法获取视频“{ $file }”的编解码器
core_failed_to_get_video_duration = 无法获取视频“{ $file }”的时长
core_failed_to_get_video_dimensions = 无法获取视频“{ $file }”的尺寸
core_video_width_exceeds_limit = 视频“{ $file }”宽 { $width } 像素，超过上限 { $limit }
core_video_height_exceeds_limit = 视频“{ $file }”高 { $height } 像素，超过上限 { $limit }
core_unknown_codec = 未知的编解码器“{ $codec }”
core_invalid_video_optimizer_mode = 无效的视频优化模式“{ $mode }”
core_failed_to_process_video = 无法处理视频“{ $file }”，原因：{ $reason }
core_failed_to_optimize_video = 无法优化视频“{ $file }”，原因：{ $reason }
core_optimized_file_larger = 优化后的文件“{ $file }”（{ $new_size } 字节）比原文件（{ $original_size } 字节）更大，保留原文件
core_failed_to_get_metadata_of_optimized_file = 无法获取优化后文件“{ $file }”的元数据，原因：{ $reason }
core_failed_to_replace_with_optimized = 无法用优化后的版本替换“{ $file }”，原因：{ $reason }
core_invalid_crop_rectangle = 无效的裁剪矩形：左 { $left }，上 { $top }，右 { $right }，下 { $bottom }
core_failed_to_crop_video = 无法裁剪视频“{ $file }”，原因：{ $reason }
core_failed_to_crop_video_file = 无法写入裁剪后的视频文件“{ $file }”，原因：{ $reason }
core_cropped_video_not_created = 未创建裁剪后的视频文件“{ $file }”
core_video_processing_stopped_by_user = 视频处理已被用户停止

core_failed_to_load_image_frame = 无法加载帧图像“{ $file }”，原因：{ $reason }
core_failed_to_extract_frame = 无法从视频“{ $file }”中提取帧，原因：{ $reason }
core_failed_to_extract_frame_at_seek_time = 无法提取视频“{ $file }”第 { $time } 秒的帧，原因：{ $reason }
core_failed_get_frame_at_timestamp = 无法获取视频“{ $file }”第 { $timestamp } 秒的帧，原因：{ $reason }
core_failed_get_frame_from_file = 无法从文件“{ $file }”获取帧，原因：{ $reason }
core_frame_dimensions_mismatch = 视频“{ $file }”的一帧为 { $actual_width }x{ $actual_height }，应为 { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = 无法保存缩略图“{ $file }”，原因：{ $reason }
core_failed_to_generate_thumbnail = 无法为“{ $file }”生成缩略图，原因：{ $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = 无法为“{ $file }”生成缩略图，各帧尺寸不同
core_thumbnail_generation_stopped_by_user = 缩略图生成已被用户停止

core_ffmpeg_not_found = 未找到可用的 FFmpeg 安装
core_ffmpeg_not_found_windows = 请确认 ffmpeg.exe 和 ffprobe.exe 位于 PATH 中或程序所在的文件夹中
core_failed_to_execute_ffmpeg = 无法对“{ $file }”运行 FFmpeg，原因：{ $reason }
core_ffmpeg_failed_with_status = FFmpeg 处理“{ $file }”失败，状态为 { $status }
